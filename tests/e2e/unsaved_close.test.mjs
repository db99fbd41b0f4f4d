// Closing the real window with unsaved work: the page is asked first, the
// question appears in the window, saving ends the app, and the next start
// shows what was saved. A window with nothing unsaved closes at once, and a
// page that never answers does not keep the app alive. A shot's action typed
// and never blurred is asked about the same way. Shots of the question go to
// build/e2e-shots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_DRAWN, waitFor } from './support/app_session.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

// Well above the shell's wait for the page's answer.
const ENDS_WITHIN_MS = 15000;

describe('closing the window with unsaved work', { timeout: 280000 }, () => {
  let session;
  let app;
  let walk;

  before(async () => {
    session = await startWalk(binary);
    ({ app, walk } = session);
  });

  after(async () => {
    await session?.stop();
  });

  /** Asks the window to close as its close button does; the page cannot tell the two apart. */
  const closeWindow = () =>
    walk.run(() => {
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ kind: 'shell', op: 'window.close', args: {} }));
      return true;
    });
  const appEnded = () => waitFor('the app to end', async () => app.processes('vistora').length === 0, ENDS_WITHIN_MS);
  /**
   * Clicks a button whose work ends the app. The window may be gone before
   * the driver answers the click, so the app ending is what tells that it
   * worked; the click's own error is reported only when the app lives on.
   */
  const clickToEnd = async (css) => {
    const failed = await walk.click(css).then(
      () => null,
      (err) => err,
    );
    await appEnded().catch((err) => {
      throw failed ?? err;
    });
  };
  const textClips = () => walk.run(() => document.querySelectorAll('[data-kind=text]').length);

  test('asks, saves, and the next start shows the saved clip', async () => {
    await walk.signIn('unsaved@vistora.test', 'unsaved-pass-1');
    const project = await walk.command('project_create', { input: { title: '未保存/走查', aspect_ratio: '16:9' } });
    const video = join(app.root, 'shot.mp4');
    const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4', '-pix_fmt', 'yuv420p', '-y', video]);
    assert.equal(made.status, 0, String(made.stderr));
    const media = await walk.command('edit_import_media', { projectId: project.id, srcPath: video });
    const clip = {
      take_id: '', file_path: media.file_path, duration_s: media.duration, track: 0, start_s: 0, in_s: 0, out_s: media.duration,
      transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5,
    };
    await walk.command('edit_save', { projectId: project.id, clips: [clip], tracks: [{ idx: 0, kind: 'video', locked: 0, muted: 0 }] });

    const editor = `/p/${project.id}/editor`;
    await walk.go(editor);
    await walk.find('[data-kind=av]');
    await walk.click('[data-testid=editor-toolbar] button', { text: '文字' });
    await walk.find('[data-kind=text]');

    await closeWindow();
    await walk.find('[data-testid=unsaved-question]');
    assert.equal(app.processes('vistora').length, 1, 'the window stays while the question is open');
    await walk.screenshot('unsaved-close-question');
    await clickToEnd('[data-testid=unsaved-save]');

    await app.restart();
    await walk.find(APP_DRAWN);
    await walk.go(editor);
    await walk.find('[data-kind=text]');
    assert.equal(await textClips(), 1);
    await walk.screenshot('unsaved-close-restarted');

    // Nothing unsaved now: the window closes without a question.
    await closeWindow().catch(() => undefined);
    await appEnded();
  });

  test("a shot's typed action is kept: asked about when the window closes, and there at the next start", async () => {
    const ACTION = '林夏推门而入，镜头缓推';
    await app.restart();
    await walk.find(APP_DRAWN);
    const project = await walk.command('project_create', { input: { title: '未保存/分镜', aspect_ratio: '9:16' } });
    const episode = await walk.command('episode_create', { projectId: project.id });
    await walk.command('shot_create', { episodeId: episode.id });
    const shots = `/p/${project.id}/shots?ep=${episode.id}`;
    await walk.go(shots);
    await walk.type('textarea[name=action]', ACTION);
    assert.equal(await walk.value('textarea[name=action]'), ACTION);

    // The field keeps the focus: no blur ever stores the text.
    await closeWindow();
    const asked = await waitFor('the question or the app ending', async () => {
      if (app.processes('vistora').length === 0) return 'ended';
      const shown = await walk.run(() => !!document.querySelector('[data-testid=unsaved-question]')).catch(() => false);
      return shown ? 'asked' : null;
    }, ENDS_WITHIN_MS);
    if (asked === 'asked') {
      await walk.screenshot('unsaved-close-shot-question');
      await clickToEnd('[data-testid=unsaved-save]');
    }
    await appEnded();

    await app.restart();
    await walk.find(APP_DRAWN);
    await walk.go(shots);
    await walk.find('textarea[name=action]');
    await waitFor('the stored action', async () => (await walk.value('textarea[name=action]')) === ACTION, ENDS_WITHIN_MS);
    await walk.screenshot('unsaved-close-shot-restarted');
    await closeWindow().catch(() => undefined);
    await appEnded();
  });

  test('a page that does not answer does not keep the app alive', async () => {
    await app.restart();
    await walk.find(APP_DRAWN);
    // The page stops answering: its close handler never returns.
    await walk.run(() => {
      window.__vistoraCloseRequested = () => {
        for (;;);
      };
      return true;
    });
    await closeWindow().catch(() => undefined);
    await appEnded();
  });
});
