// End to end: the real window under WebKitWebDriver, reached through the page's
// own bridge. Run by tests/e2e/run under xvfb-run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { AppSession, waitFor } from './support/app_session.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('the application window', { timeout: 240000 }, () => {
  let app;
  const clip = ['p1', '镜头 01.mp4'];

  before(async () => {
    app = await AppSession.start({ binary, env: { VISTORA_TEST_HOOKS: '1' } });
    // A page is up when the shell's boot values are there.
    await waitFor('the page', () => app.executeAsync((done) => done(document.readyState === 'complete' && window.__vistoraBoot)), 20000);
    mkdirSync(join(app.mediaDir, clip[0]), { recursive: true });
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=duration=6:size=320x240:rate=25',
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', join(app.mediaDir, ...clip)], { timeout: 60000 });
  });

  after(async () => {
    await app?.stop();
  });

  test('a command is answered through the bridge', async () => {
    const { reply } = await app.bridge({ kind: 'command', name: 'storage_root', args: {} });
    assert.deepEqual(reply, { ok: app.mediaDir });
  });

  test('a bad argument rejects with a text', async () => {
    const { reply } = await app.bridge({ kind: 'command', name: 'settings_set', args: { key: 'resolution' } });
    assert.equal(typeof reply.error, 'string');
    assert.match(reply.error, /settings_set/);
    assert.match(reply.error, /value/);
  });

  test('an unknown command rejects with a text', async () => {
    const { reply } = await app.bridge({ kind: 'command', name: 'no_such_command', args: {} });
    assert.equal(typeof reply.error, 'string');
  });

  test('an application error rejects with its code and detail', async () => {
    const { reply } = await app.bridge({ kind: 'command', name: 'settings_set', args: { key: 'nope', value: 'x' } });
    assert.deepEqual(Object.keys(reply.error), ['code', 'detail']);
    assert.equal(reply.error.code, 'E_PARAM');
  });

  test('an event pushed from a worker thread reaches the page', async () => {
    const received = await app.executeAsync((done) => {
      const previous = window.__vistoraEmit;
      window.__vistoraEmit = (name, payloadJson) => {
        if (name !== 'e2e_ping') return previous?.(name, payloadJson);
        window.__vistoraEmit = previous;
        done({ name, payload: JSON.parse(payloadJson) });
      };
      const message = { kind: 'command', name: 'test_emit_event', args: { name: 'e2e_ping', value: '来自工作线程' } };
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(message));
    });
    assert.deepEqual(received, { name: 'e2e_ping', payload: { value: '来自工作线程' } });
  });

  test('a video of the media folder plays and seeks to 4.95 s', async () => {
    const state = await app.executeAsync((path, done) => {
      const v = document.createElement('video');
      v.muted = true;
      v.preload = 'auto';
      v.addEventListener('error', () => done({ error: `media error ${v.error?.code}: ${v.error?.message}` }));
      v.addEventListener('loadedmetadata', () => {
        v.play().catch((e) => done({ error: `play refused: ${e}` }));
      }, { once: true });
      const seekOnce = () => {
        if (v.currentTime <= 0) return;
        v.removeEventListener('timeupdate', seekOnce);
        v.pause();
        v.addEventListener('seeked', () => done({ duration: v.duration, currentTime: v.currentTime, played: true }), { once: true });
        v.currentTime = 4.95;
      };
      v.addEventListener('timeupdate', seekOnce);
      v.src = window.__vistoraBoot.mediaBase + path.map(encodeURIComponent).join('/');
      document.body.appendChild(v);
    }, clip);
    assert.equal(state.error, undefined, state.error);
    assert.ok(Math.abs(state.duration - 6) < 0.1, `duration ${state.duration}`);
    assert.ok(Math.abs(state.currentTime - 4.95) < 0.05, `currentTime ${state.currentTime}`);
  });

  test('media addresses outside the media folder are refused', async () => {
    assert.ok(existsSync(join(app.dataDir, 'vistora.db')));
    const statuses = await app.executeAsync(async (clipPath, done) => {
      const base = window.__vistoraBoot.mediaBase;
      const status = (url, init) => fetch(url, init).then((r) => r.status, (e) => `failed: ${e}`);
      done({
        escaped: await status(base + '%2e%2e/vistora.db'),
        dotted: await status(base + '../vistora.db'),
        range: await status(base + clipPath.map(encodeURIComponent).join('/'), { headers: { Range: 'bytes=0-99' } }),
        head: await fetch(base + clipPath.map(encodeURIComponent).join('/'), { method: 'HEAD' })
          .then((r) => `${r.status} ${r.headers.get('content-length')} ${r.headers.get('content-type')}`),
      });
    }, clip);
    const size = statSync(join(app.mediaDir, ...clip)).size;
    assert.deepEqual(statuses, { escaped: 404, dotted: 404, range: 206, head: `200 ${size} video/mp4` });

    // Ranges the page would never send (they would need a CORS preflight),
    // asked from outside it: the whole file, never some other part of it.
    const url = (await app.executeAsync((done) => done(window.__vistoraBoot.mediaBase))) + clip.map(encodeURIComponent).join('/');
    for (const range of ['bytes= 0-1', 'bytes=+1-2']) {
      const r = await fetch(url, { headers: { Range: range } });
      assert.equal(`${r.status} ${(await r.arrayBuffer()).byteLength}`, `200 ${size}`, range);
    }
  });

  test('the opener hands https addresses to the launcher and refuses file ones', async () => {
    const url = 'https://example.com/vistora?e2e=1';
    assert.deepEqual((await app.bridge({ kind: 'shell', op: 'opener.openUrl', args: { url } })).reply, { ok: null });
    const launched = await waitFor('the launcher', async () => existsSync(app.launcherLog) && readFileSync(app.launcherLog, 'utf8'), 10000);
    assert.equal(launched, `${url}\n`);

    const { reply } = await app.bridge({ kind: 'shell', op: 'opener.openUrl', args: { url: 'file:///etc/passwd' } });
    assert.equal(typeof reply.error, 'string');
    assert.equal(readFileSync(app.launcherLog, 'utf8'), `${url}\n`);
  });

  test('shell operations not granted are refused with a text', async () => {
    const { reply } = await app.bridge({ kind: 'shell', op: 'shell.execute', args: { program: 'ffmpeg', args: ['-version'] } });
    assert.equal(typeof reply.error, 'string');
  });
});
