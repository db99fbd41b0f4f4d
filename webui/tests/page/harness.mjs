// Serves the built page on a random loopback port and drives Debian's
// Chromium against it; the page runs on its in-page shell stand-in.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const dist = new URL('../../dist/', import.meta.url).pathname;
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webm': 'video/webm',
  '.mp4': 'video/mp4',
  '.wasm': 'application/wasm',
};

/** The file under `root` that a request path names, or null when it would leave `root`. */
function confined(root, rel) {
  const file = normalize(join(root, rel));
  return file.startsWith(root.endsWith(sep) ? root : root + sep) ? file : null;
}

/** Serves dist/ and, with `mediaDir`, that folder under /media/ as the shell's media server would. */
export function startServer({ mediaDir = null } = {}) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = mediaDir && rel.startsWith('/media/') ? confined(mediaDir, rel.slice('/media/'.length)) : confined(dist, rel);
    if (!file) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      const bytes = readFileSync(file);
      // Videos seek only over a server that answers byte ranges.
      const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
      if (range && (range[1] || range[2])) {
        const start = range[1] ? Number(range[1]) : Math.max(0, bytes.length - Number(range[2]));
        const end = range[1] && range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
        res.writeHead(206, { 'content-type': type, 'accept-ranges': 'bytes', 'content-range': `bytes ${start}-${end}/${bytes.length}` });
        res.end(bytes.subarray(start, end + 1));
        return;
      }
      res.writeHead(200, { 'content-type': type, 'accept-ranges': 'bytes' });
      res.end(bytes);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vistora-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page with seeded storage and scripted commands. `commands` maps a
 * command name to {ok: value} or {error: value}; `lang` and `session` seed
 * page storage before the page script runs. `fakes` is a self-contained
 * function (api, arg) run in the page after `commands`, for answers that keep
 * state between calls; `fakesArg` is handed to it as data.
 */
export async function openPage(
  context,
  origin,
  { hash = '/', session = null, lang = 'zh-CN', login = null, commands = {}, shell = {}, fakes = null, fakesArg = null, viewport = null, media = false } = {},
) {
  const page = await context.newPage();
  // The shell's boot values: with `media`, stored media paths load from the test server.
  if (media) await page.addInitScript((base) => (window.__vistoraBoot = { mediaBase: base }), `${origin}/media/`);
  if (viewport) await page.setViewportSize(viewport);
  if (fakes) {
    await page.addInitScript({ content: `window.__vistoraFakes = (api) => (${fakes.toString()})(api, ${JSON.stringify(fakesArg)});` });
  }
  await page.addInitScript(
    ({ session, lang, login, commands, shell }) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.clear();
        if (lang !== null) localStorage.setItem('vs.lang', lang);
        if (session) localStorage.setItem('vs.session', JSON.stringify(session));
        if (login) localStorage.setItem('vs.login', JSON.stringify(login));
        sessionStorage.setItem('seeded', '1');
      }
      const reply = (answer) => () => {
        if ("error" in answer) throw answer.error;
        return answer.ok;
      };
      window.__vistoraStandinInit = (api) => {
        for (const [name, answer] of Object.entries(commands)) api.handle(name, reply(answer));
        for (const [op, answer] of Object.entries(shell)) api.handleShell(op, reply(answer));
        window.__vistoraFakes?.(api);
      };
    },
    { session, lang, login, commands, shell },
  );
  await page.goto(`${origin}/#${hash}`);
  return page;
}

export const signedIn = (name = 'ann') => ({ state: { user: { name } }, version: 1 });

export async function commandCalls(page, name) {
  return page.evaluate((n) => window.__vistoraStandin.calls.filter((c) => c.kind === 'command' && (!n || c.name === n)), name);
}

export const hashPath = (page) => page.evaluate(() => location.hash.replace(/^#/, '').split('?')[0] || '/');

/**
 * Serves the page (and `mediaDir` under /media/) and starts Chromium once for
 * the calling test file (hooks registered here); answers `open(options)`, which is `openPage` on them,
 * with the browser context and the page origin as `open.context`, `open.origin`.
 */
export function pageSession({ mediaDir = null } = {}) {
  let server;
  let browser;
  before(async () => {
    server = await startServer({ mediaDir });
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  const open = (options) => openPage(browser.context, server.origin, options);
  Object.defineProperties(open, {
    context: { get: () => browser.context },
    origin: { get: () => server.origin },
  });
  return open;
}
