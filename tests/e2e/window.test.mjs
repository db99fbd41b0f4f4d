// End to end: how the window holds up: the page's assets, navigation away from
// the app, a second start, native dialogs in Chinese, a crashed web process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { APP_DRAWN, AppSession, waitFor } from './support/app_session.mjs';
import { grabScreen, saveShot, settledScreen, share, viewableWindows } from './support/screen.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const MAGENTA = [255, 0, 255];
const ACCENT = [0xe8, 0xa3, 0x3d];
const APP_BACKGROUND = [0x11, 0x12, 0x16];
const OFF_WINDOW = [0, 0, 0];

// Drawn: the interface has put its first screen into the root element.
const pageReady = (app) =>
  waitFor('the page', () => app.executeAsync((drawn, done) => done(!!window.__vistoraBoot && !!document.querySelector(drawn)), APP_DRAWN), 30000);

/** Starts the app with its page drawn before the suite's tests; stops it after them. */
function appForSuite() {
  const session = {};
  before(async () => {
    session.app = await AppSession.start({ binary });
    await pageReady(session.app);
  });
  after(async () => {
    await session.app?.stop();
  });
  return session;
}

describe('the window', { timeout: 240000 }, () => {
  const session = appForSuite();

  test('every page asset carries its content type', async () => {
    const { app } = session;
    const types = await app.executeAsync(async (done) => {
      const type = (url) => fetch(url).then((r) => `${r.status} ${r.headers.get('content-type')}`, (e) => `failed: ${e}`);
      const script = document.querySelector('script[src]')?.getAttribute('src');
      const style = document.querySelector('link[rel=stylesheet]')?.getAttribute('href');
      done({
        root: await type('/'),
        route: await type('/no/such/route'),
        script: script ? await type(script) : 'no script',
        style: style ? await type(style) : 'no style',
      });
    });
    assert.deepEqual(types, {
      root: '200 text/html',
      route: '200 text/html',
      script: '200 text/javascript',
      style: '200 text/css',
    });
  });

  test('about:blank and other origins stay out of the window', async () => {
    const { app } = session;
    const start = await app.command('GET', '/url');
    assert.match(start, /^app:\/\/vistora\//);
    await app.executeAsync((done) => {
      window.__e2eMarker = 'still here';
      done();
    });
    for (const url of ['about:blank', 'https://example.com/', 'data:text/html,<p>x</p>', 'file:///etc/passwd']) {
      // The window decides on the page's try before it takes the bridge message
      // sent after it, so by the answer a page let go would be on its way out.
      const after = await app.executeAsync(async (to, done) => {
        window.location.href = to;
        await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ kind: 'command', name: 'storage_root', args: {} }));
        done({ href: window.location.href, marker: window.__e2eMarker });
      }, url);
      assert.deepEqual(after, { href: start, marker: 'still here' }, url);
      assert.equal(await app.command('GET', '/url'), start, url);
    }
  });

  test('an unknown project in the address ends on the projects screen with a notice', async () => {
    const { app } = session;
    // Signed in as far as the page knows; the stored session is read as the page starts.
    await app.executeAsync((done) => {
      localStorage.setItem('vs.session', JSON.stringify({ state: { user: { name: 'e2e' } }, version: 1 }));
      done();
    });
    await app.command('POST', '/refresh', {});
    await pageReady(app);
    await app.executeAsync((done) => {
      window.location.hash = '#/p/0190aaaa-0000-7000-8000-000000000000';
      done();
    });
    const seen = await waitFor('the notice on the projects screen', () => app.executeAsync((done) => {
      const notice = [...document.querySelectorAll('[data-type]')].map((n) => n.textContent).find((t) => /project|项目/i.test(t));
      done(window.location.hash === '#/' && notice && { hash: window.location.hash, notice });
    }), 15000);
    assert.match(seen.notice, /does not exist|不存在/);
    saveShot(await settledScreen(15000), 'project-not-found');
  });

  test('a second start hands over to the running window and ends', async () => {
    const { app } = session;
    const windowsBefore = await app.command('GET', '/window/handles');
    const apps = app.processes('vistora');
    assert.equal(apps.length, 1, `app processes: ${apps}`);

    const second = spawn(binary, [], { env: app.appEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    second.stdout.on('data', (d) => (output += d));
    second.stderr.on('data', (d) => (output += d));
    const code = await new Promise((resolve) => second.on('exit', (c, signal) => resolve(signal ?? c)));
    assert.equal(code, 0, output);

    assert.deepEqual(app.processes('vistora'), apps);
    assert.deepEqual(await app.command('GET', '/window/handles'), windowsBefore);
    const { reply } = await app.bridge({ kind: 'command', name: 'storage_root', args: {} });
    assert.deepEqual(reply, { ok: app.mediaDir });
  });

  test('arguments nested 65,000 deep are refused and the window lives on', async () => {
    const { app } = session;
    const [program] = app.processes('vistora');
    const replies = await app.executeAsync(async (done) => {
      const deep = '['.repeat(65000) + ']'.repeat(65000);
      const send = (text) => window.webkit.messageHandlers.ipc.postMessage(text).then((r) => JSON.parse(r), (e) => ({ thrown: String(e) }));
      done({
        command: await send(`{"kind":"command","name":"project_list","args":{"includeArchived":${deep}}}`),
        shell: await send(`{"kind":"shell","op":"app.version","args":{"x":${deep}}}`),
      });
    });
    for (const [kind, reply] of Object.entries(replies)) {
      assert.equal(typeof reply.error, 'string', `${kind}: ${JSON.stringify(reply).slice(0, 200)}`);
      assert.match(reply.error, /nest|deep|128/i, kind);
    }
    const { reply } = await app.bridge({ kind: 'command', name: 'storage_root', args: {} });
    assert.deepEqual(reply, { ok: app.mediaDir });
    assert.deepEqual(app.processes('vistora'), [program]);
  });

  // Last: the dialog stays open until the session ends.
  test('a native dialog shows Chinese text', async () => {
    const { app } = session;
    const title = 'Vistora e2e dialog';
    await waitFor('the page on screen', async () => {
      const pixels = grabScreen();
      return 1 - share(pixels, OFF_WINDOW) - share(pixels, APP_BACKGROUND) > 0.002;
    }, 30000);
    await app.executeAsync((dialogTitle, done) => {
      const message = { kind: 'shell', op: 'dialog.message', args: { title: dialogTitle, message: '镜头已生成：第 1 集 · 夜幕下的西站', okLabel: '确定' } };
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(message));
      done();
    }, title);
    await waitFor('the dialog', async () => viewableWindows().includes(title), 15000);
    const file = saveShot(await settledScreen(15000), 'native-dialog-zh');
    assert.ok(file.endsWith('.png'));
  });
});

describe('the window after its web process crashes', { timeout: 240000 }, () => {
  const session = appForSuite();

  // WebDriver gives up its session when the page crashes, so the new page is
  // judged by the screen: the old page's magenta cover gone, the app drawn anew.
  test('is followed by a working page', async () => {
    const { app } = session;
    await app.executeAsync((done) => {
      const cover = document.createElement('div');
      cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#ff00ff';
      document.body.appendChild(cover);
      requestAnimationFrame(() => requestAnimationFrame(() => done()));
    });
    await waitFor('the cover on screen', async () => share(grabScreen(), MAGENTA) > 0.5, 15000);
    const [web] = app.processes('WebKitWebProces');
    assert.ok(web, 'a web process runs');
    process.kill(web, 'SIGKILL');

    // The sign-in screen again: its accent button and no trace of the cover.
    const redrawn = await waitFor('the page drawn again', async () => {
      const pixels = grabScreen();
      return share(pixels, MAGENTA) === 0 && share(pixels, ACCENT) > 0.005 && pixels;
    }, 30000);
    saveShot(redrawn, 'window-after-web-process-crash');
    const now = app.processes('WebKitWebProces');
    assert.equal(now.length, 1);
    assert.notEqual(now[0], web);
    assert.equal(app.processes('vistora').length, 1);
  });
});

describe('the window relaunched', { timeout: 240000 }, () => {
  const session = appForSuite();

  // The program image is replaced in place, so the same process must come back
  // as the one window: it gives its claim on the desktop session back first.
  test('comes back as the one window in the same process', async () => {
    const { app } = session;
    const [program] = app.processes('vistora');
    const [web] = app.processes('WebKitWebProces');
    // The page goes with the old image, often before the driver has its answer.
    await app.executeAsync((done) => {
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ kind: 'shell', op: 'app.relaunch', args: {} }));
      done();
    }).catch(() => {});
    await waitFor('the relaunched window', async () => {
      const webNow = app.processes('WebKitWebProces');
      return webNow.length === 1 && webNow[0] !== web && viewableWindows().includes('Vistora · 岚屿影作社');
    }, 30000);
    assert.deepEqual(app.processes('vistora'), [program]);
  });
});
