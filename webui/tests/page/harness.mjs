// Serves the built page on a random loopback port and drives Debian's
// Chromium against it; the page runs on its in-page shell stand-in.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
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
};

export function startServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = normalize(join(dist, rel));
    if (!file.startsWith(dist.endsWith(sep) ? dist : dist + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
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
 * page storage before the page script runs.
 */
export async function openPage(context, origin, { hash = '/', session = null, lang = 'zh-CN', login = null, commands = {}, shell = {} } = {}) {
  const page = await context.newPage();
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
