// End to end: a native file dialog speaks the desktop's language down to its
// buttons. The same save dialog is opened under an English and a Chinese
// locale; the labels of its buttons must not take the same room in both.
// Pictures of both go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { APP_DRAWN, AppSession, waitFor } from './support/app_session.mjs';
import { grabScreen, newDialog, saveShot, settledScreen, shownWindows } from './support/screen.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const SCREEN_WIDTH = 1280; // as tests/e2e/run starts xvfb
const ROW = { width: 260, height: 44 }; // the bottom-right corner holding Cancel and Save

/** How many pixel columns of the corner hold light (label) pixels. */
function labelColumns(corner) {
  let columns = 0;
  for (let x = 0; x < ROW.width; x++) {
    for (let y = 0; y < ROW.height; y++) {
      const i = (y * ROW.width + x) * 3;
      if (Math.min(corner[i], corner[i + 1], corner[i + 2]) > 150) {
        columns++;
        break;
      }
    }
  }
  return columns;
}

/** The raw RGB pixels of the button corner of the save dialog the app shows under `locale`. */
async function saveDialogButtons(locale) {
  const app = await AppSession.start({ binary, env: { LANG: locale, LC_ALL: locale, LANGUAGE: '' } });
  try {
    await waitFor('the page', () => app.executeAsync((drawn, done) => done(!!document.querySelector(drawn)), APP_DRAWN), 30000);
    const before = new Set(shownWindows().map((w) => w.id));
    // The reply comes only when the dialog closes, so nothing waits for it.
    await app.executeAsync((done) => {
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ kind: 'shell', op: 'dialog.save', args: { defaultPath: 'film.vspkg' } }));
      done();
    });
    const dialog = await waitFor('the save dialog', async () => newDialog(before), 15000);
    saveShot(await settledScreen(15000), `native-save-dialog-${locale.slice(0, 2).toLowerCase()}`);
    const pixels = grabScreen();
    const rows = [];
    for (let y = dialog.y + dialog.height - ROW.height; y < dialog.y + dialog.height; y++) {
      const start = (y * SCREEN_WIDTH + dialog.x + dialog.width - ROW.width) * 3;
      rows.push(pixels.subarray(start, start + ROW.width * 3));
    }
    return Buffer.concat(rows);
  } finally {
    await app.stop();
  }
}

const chinese = execFileSync('locale', ['-a'], { encoding: 'utf8' }).split('\n').some((l) => l.toLowerCase() === 'zh_cn.utf8');

describe('native file dialogs', { timeout: 120000 }, () => {
  test('the save dialog has its buttons in the desktop language', { skip: !chinese && 'no zh_CN.UTF-8 locale (make setup)' }, async () => {
    // "Cancel" and "Save" against "取消(C)" and "保存(S)": the Chinese labels are
    // wider; the same words in both would differ by a pixel of layout at most.
    const english = labelColumns(await saveDialogButtons('C.UTF-8'));
    const zh = labelColumns(await saveDialogButtons('zh_CN.UTF-8'));
    assert.ok(english > 20, `labels found in the English dialog (${english} columns)`);
    assert.ok(zh - english > 8, `the Chinese labels take ${zh} columns, the English ${english}`);
  });
});
