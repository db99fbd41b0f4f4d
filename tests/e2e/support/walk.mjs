// Walking through screens of the real window: find, click and type by CSS
// selector with bounded waits, sign in through the sign-in screen against
// fakecloud, and save a PNG of each screen passed into build/e2e-shots/.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { APP_DRAWN, AppSession } from './app_session.mjs';
import { FakeCloud, fakecloudBinary } from './fakecloud.mjs';
import { waitFor } from './processes.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const WAIT_MS = 15000;

/** Where screenshots go: $VISTORA_E2E_SHOTS, else e2e-shots beside the app binary. */
export function shotsDir() {
  return process.env.VISTORA_E2E_SHOTS ?? join(dirname(process.env.VISTORA_BIN ?? 'build/vistora'), 'e2e-shots');
}

export class Walk {
  constructor(app) {
    this.app = app;
  }

  /** Runs `fn(...args)` in the page (it may return a promise) and answers its value. */
  async run(fn, ...args) {
    const wrapper = `(...all) => {
      const done = all.pop();
      Promise.resolve().then(() => (${fn})(...all)).then((value) => done({ value }), (err) => done({ error: String(err) }));
    }`;
    const r = await this.app.command('POST', '/execute/async', { script: `return (${wrapper})(...arguments);`, args });
    if (r?.error) throw new Error(r.error);
    return r?.value;
  }

  /** Drops files on the window as the shell reports a drop from the desktop. */
  dropFiles(paths) {
    return this.run((p) => {
      window.__vistoraEmit('file_drop', JSON.stringify({ paths: p, x: 10, y: 10 }));
      return true;
    }, paths);
  }

  /** Waits until `css` matches a laid-out element, optionally one whose text includes `text`; answers its WebDriver id. */
  async find(css, { text = null, ms = WAIT_MS } = {}) {
    const what = text ? `${css} with "${text}"` : css;
    return this.orPicture(waitFor(what, async () => {
      const found = await this.app.command('POST', '/elements', { using: 'css selector', value: css });
      for (const el of found) {
        const id = el[ELEMENT];
        if (text !== null) {
          const shown = String(await this.app.command('GET', `/element/${id}/property/textContent`));
          if (!shown.includes(text)) continue;
        }
        // The driver's own "displayed" guess refuses some laid-out elements
        // inside scrolling flex boxes; a box of some size is what counts here.
        const rect = await this.app.command('GET', `/element/${id}/rect`);
        if (rect.width > 0 && rect.height > 0) return id;
      }
      return null;
    }, ms));
  }

  /** A failed wait leaves a picture of the window as it was, named in the error. */
  async orPicture(waiting) {
    try {
      return await waiting;
    } catch (err) {
      const file = await this.screenshot('last-failure').catch(() => null);
      if (file) err.message += ` (window: ${file})`;
      throw err;
    }
  }

  /** Clicks the first shown match once it is enabled. */
  async click(css, options = {}) {
    const id = await this.find(css, options);
    await waitFor(`${css} to be enabled`, () => this.app.command('GET', `/element/${id}/enabled`), WAIT_MS);
    await this.app.command('POST', `/element/${id}/click`, {});
  }

  /** Types `text` into the first shown match with real key events; a line feed is the Enter key. */
  async type(css, text) {
    const id = await this.find(css);
    await this.app.command('POST', `/element/${id}/value`, { text: text.replace(/\n/g, '\uE007') });
  }

  async value(css) {
    const id = await this.find(css);
    return this.app.command('GET', `/element/${id}/property/value`);
  }

  /** Waits until the page's hash path (without the query) is `path`. */
  waitForPath(path) {
    return waitFor(`the route ${path}`, () => this.run((p) => (location.hash.replace(/^#/, '').split('?')[0] || '/') === p, path), WAIT_MS);
  }

  go(path) {
    return this.run((p) => {
      location.hash = `#${p}`;
      return true;
    }, path);
  }

  /** Waits until every web font the page asked for has loaded, so shots show the bundled faces. */
  fontsReady() {
    return this.run(() => document.fonts.ready.then(() => document.fonts.status));
  }

  /**
   * True when the bundled Noto Sans SC faces are in use and, for every element
   * matching `css`, the faces of its font have loaded its glyphs (no fallback boxes).
   */
  fontCovers(css) {
    return this.run(
      (sel) =>
        document.fonts.ready.then(() => {
          const els = [...document.querySelectorAll(sel)];
          const bundled = [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Noto Sans SC' && f.status === 'loaded');
          return bundled && els.length > 0 && els.every((el) => el.textContent.trim() !== '' && document.fonts.check(getComputedStyle(el).font, el.textContent));
        }),
      css,
    );
  }

  /**
   * True when the middle half of the element `css` shows a picture rather than
   * black in a picture of the window. Read from the window, because the page
   * cannot read back frames that come from the media server.
   */
  async showsPicture(css) {
    const r = await this.run((s) => {
      const b = document.querySelector(s)?.getBoundingClientRect();
      return b ? { x: b.left, y: b.top, width: b.width, height: b.height, scale: devicePixelRatio } : null;
    }, css);
    if (!r || r.width < 8 || r.height < 8) return false;
    const png = Buffer.from(await this.app.command('GET', '/screenshot'), 'base64');
    const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    const rgb = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'png_pipe', '-i', '-', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { input: png, maxBuffer: 64 << 20, timeout: 30000 });
    const span = (from, size, limit) => [Math.max(0, Math.round((from + size / 4) * r.scale)), Math.min(limit, Math.round((from + (size * 3) / 4) * r.scale))];
    const [x0, x1] = span(r.x, r.width, width);
    const [y0, y1] = span(r.y, r.height, height);
    let lit = 0;
    let all = 0;
    for (let y = y0; y < y1; y += 2) {
      for (let x = x0; x < x1; x += 2) {
        const i = (y * width + x) * 3;
        all++;
        if (Math.max(rgb[i], rgb[i + 1], rgb[i + 2]) > 48) lit++;
      }
    }
    return all > 0 && lit / all > 0.25;
  }

  /** Saves the window as `<shots>/<name>.png` once fonts are in; answers the path. */
  async screenshot(name) {
    await this.fontsReady();
    // Let entry animations (0.3 s) finish before the picture is taken.
    await this.run(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(true), 400))));
    const base64 = await this.app.command('GET', '/screenshot');
    const file = join(shotsDir(), `${name}.png`);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(base64, 'base64'));
    return file;
  }

  /** Reloads the page as a person would and waits until the new one has drawn its first screen. */
  async reload() {
    await this.run(() => {
      window.__beforeReload = true;
      location.reload();
      return true;
    });
    await waitFor('the page to load again', () => this.run((drawn) => !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector(drawn), APP_DRAWN), WAIT_MS);
  }

  /** Stores the interface language (vs.lang) and reloads the page into it. */
  async useLanguage(lang) {
    await this.run((l) => localStorage.setItem('vs.lang', l) ?? true, lang);
    await this.reload();
  }

  /** Runs one back-end command through the bridge and answers its value; a refusal throws. */
  async command(name, args = {}) {
    const { reply, thrown } = await this.app.bridge({ kind: 'command', name, args });
    if (thrown || !reply || 'error' in reply) throw new Error(`${name} failed: ${thrown ?? JSON.stringify(reply)}`);
    return reply.ok;
  }

  /** Points the app at `cloud` (a FakeCloud) before anyone signs in. */
  async useCloud(cloud) {
    await this.command('settings_set', { key: 'server_base_url', value: cloud.url });
  }

  /** Signs in through the sign-in screen and waits for the projects screen. */
  async signIn(email, password) {
    await this.go('/login');
    await this.type('input[name=email]', email);
    await this.type('input[name=password]', password);
    await this.click('[data-testid=login-submit]');
    await this.waitForPath('/');
    await this.find('[data-screen=ProjectsScreen]');
  }

  /** From now on keeps every notice the page shows as "type:text", however briefly it stays. */
  keepNotices() {
    return this.run(() => {
      window.__notices = [];
      const keep = () => document.querySelectorAll('[role=status][data-type]').forEach((e) => window.__notices.push(`${e.dataset.type}:${e.textContent}`));
      new MutationObserver(keep).observe(document.body, { subtree: true, childList: true });
      return true;
    });
  }

  /** Waits until a notice kept since `keepNotices` starts with `start` ("success:Saved"). */
  noticeShown(start, ms = WAIT_MS) {
    return this.orPicture(waitFor(`the notice ${start}`, () => this.run((s) => window.__notices.some((n) => n.startsWith(s)), start), ms));
  }
}

/**
 * Starts fakecloud and the app (with the test keyring and `env` added to its
 * environment), points the app at the cloud and shows it in `lang`; answers
 * {cloud, app, walk, stop}. `program` is the app binary started when it is not
 * `binary` itself (a copy of it elsewhere); fakecloud comes from `binary`'s build.
 */
export async function startWalk(binary, lang = 'zh-CN', { env = {}, program = binary } = {}) {
  const cloud = await FakeCloud.start(fakecloudBinary(binary));
  let app;
  const stop = async () => {
    await app?.stop();
    await cloud.stop();
  };
  try {
    app = await AppSession.start({ binary: program, keyring: true, env });
    const walk = new Walk(app);
    await walk.find(APP_DRAWN);
    await walk.useCloud(cloud);
    await walk.useLanguage(lang);
    return { cloud, app, walk, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}
