// End to end: the caret of the focused field comes to rest after the desktop's
// blink timeout without a press, and text that reaches the field without a
// press the window sees (the driver's typing, like an input method's) keeps
// every character, also while the caret comes to rest on a busy computer.
// The desktop's timeout is made short through the session's GTK settings; a
// real pointer press (xdotool) sets the caret blinking again for each round.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_DRAWN, AppSession, waitFor } from './support/app_session.mjs';
import { killAll, processTree } from './support/processes.mjs';
import { shownWindows } from './support/screen.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const BLINK_TIMEOUT_S = 1;
const BLINK_TIME_MS = 1200;
// Typing goes on past the rest and the two blinks it takes to settle.
const TYPING_MS = BLINK_TIMEOUT_S * 1000 + 3 * BLINK_TIME_MS;
const ROUNDS = 3;
// The burners end by themselves after this, whatever becomes of the suite.
const BURN_LIMIT_S = 90;

/** Processor burners, two a core, each ended by `timeout` at the latest after BURN_LIMIT_S. */
function startBurners() {
  const pids = [];
  for (let i = 0; i < 2 * availableParallelism(); i++) {
    const burner = spawn('timeout', [String(BURN_LIMIT_S), 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
    pids.push(burner.pid);
  }
  return pids;
}

/** Ends the burners and their loops, by PID, and waits until all are gone. */
const stopBurners = (pids) => killAll(pids.flatMap((pid) => processTree(pid)), 'the burners');

describe('the caret at rest', { timeout: 240000 }, () => {
  let settings;
  let app;

  before(async () => {
    settings = mkdtempSync(join(tmpdir(), 'vistora-e2e-gtk-'));
    mkdirSync(join(settings, 'gtk-3.0'));
    writeFileSync(
      join(settings, 'gtk-3.0', 'settings.ini'),
      `[Settings]\ngtk-cursor-blink=true\ngtk-cursor-blink-time=${BLINK_TIME_MS}\ngtk-cursor-blink-timeout=${BLINK_TIMEOUT_S}\n`,
    );
    app = await AppSession.start({ binary, env: { XDG_CONFIG_HOME: settings } });
  });

  after(async () => {
    await app?.stop();
    if (settings) rmSync(settings, { recursive: true, force: true });
  });

  const field = async () => {
    await waitFor('the page', () => app.executeAsync((drawn, done) => done(!!document.querySelector(drawn)), APP_DRAWN), 30000);
    const [el] = await app.command('POST', '/elements', { using: 'css selector', value: 'input[name=email]' });
    assert.ok(el, 'the sign-in screen shows its email field');
    return el[ELEMENT];
  };

  /** Presses the pointer on the element `id` as a person would: a press the window itself sees. */
  const pressOn = async (id) => {
    const rect = await app.command('GET', `/element/${id}/rect`);
    const [window] = shownWindows().sort((a, b) => b.width * b.height - a.width * a.height);
    const x = Math.round(window.x + rect.x + Math.min(rect.width / 2, 40));
    const y = Math.round(window.y + rect.y + rect.height / 2);
    execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
  };

  const valueOf = (id) => app.command('GET', `/element/${id}/property/value`);

  test('keeps every character the driver types while the caret comes to rest on a busy computer', async () => {
    const id = await field();
    const burners = startBurners();
    try {
      for (let round = 1; round <= ROUNDS; round++) {
        await app.command('POST', `/element/${id}/clear`, {});
        await pressOn(id);
        const pressedAt = Date.now();
        let typed = '';
        for (let i = 0; Date.now() - pressedAt < TYPING_MS; i++) {
          const key = String.fromCharCode(97 + (i % 26));
          await app.command('POST', `/element/${id}/value`, { text: key });
          typed += key;
        }
        await waitFor(`round ${round}: all ${typed.length} characters`, async () => (await valueOf(id)) === typed, 5000).catch(() => {});
        assert.equal(await valueOf(id), typed, `round ${round}`);
      }
    } finally {
      await stopBurners(burners);
    }
  });
});
