// Starts the real application under WebKitWebDriver and drives it over the W3C
// WebDriver HTTP API. Each session gets its own ports, its own HOME and
// XDG folders, and leaves no process behind: everything it started is killed
// by PID, the app's tree included.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const APP_ID = 'com.vistora.studio';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Polls `check` every 100 ms until it answers a truthy value or `ms` pass. */
export async function waitFor(what, check, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childrenOf(all[i]));
  return all;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

export class AppSession {
  /** Starts WebKitWebDriver and a session on the app at `binary`. */
  static async start({ binary, env = {} }) {
    const s = new AppSession();
    s.root = mkdtempSync(join(tmpdir(), 'vistora-e2e-'));
    s.home = join(s.root, 'home');
    s.dataHome = join(s.home, '.local', 'share');
    s.dataDir = join(s.dataHome, APP_ID);
    s.mediaDir = join(s.dataDir, 'media');
    mkdirSync(s.mediaDir, { recursive: true });
    s.launcherLog = join(s.root, 'launched.txt');
    const launcher = join(s.root, 'launcher.sh');
    writeFileSync(launcher, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${s.launcherLog}'\n`);
    chmodSync(launcher, 0o755);

    s.port = await freePort();
    s.base = `http://127.0.0.1:${s.port}`;
    s.driver = spawn('WebKitWebDriver', [`--port=${s.port}`, '--host=local'], {
      env: {
        ...process.env,
        HOME: s.home,
        XDG_DATA_HOME: s.dataHome,
        XDG_CONFIG_HOME: join(s.home, '.config'),
        XDG_CACHE_HOME: join(s.home, '.cache'),
        NO_AT_BRIDGE: '1',
        VISTORA_URL_LAUNCHER: launcher,
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    s.log = '';
    s.driver.stdout.on('data', (d) => (s.log += d));
    s.driver.stderr.on('data', (d) => (s.log += d));
    try {
      await waitFor('WebKitWebDriver', async () => (await s.request('GET', '/status')).value?.ready, 15000);
      const created = await s.request('POST', '/session', {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
        },
      });
      if (!created.value?.sessionId) throw new Error(`no session: ${JSON.stringify(created)}\n${s.log}`);
      s.session = created.value.sessionId;
      await s.command('POST', '/timeouts', { script: 30000 });
    } catch (err) {
      await s.stop();
      throw err;
    }
    return s;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    return response.json();
  }

  async command(method, path, body) {
    const answer = await this.request(method, `/session/${this.session}${path}`, body);
    if (answer.value?.error) throw new Error(`${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }

  /** Runs `fn` in the page as an async script; its last argument is the callback. */
  executeAsync(fn, ...args) {
    return this.command('POST', '/execute/async', { script: `return (${fn})(...arguments);`, args });
  }

  /** Sends one bridge message and answers {reply} (the parsed JSON reply) or {thrown}. */
  async bridge(message) {
    const raw = await this.executeAsync(
      (text, done) =>
        window.webkit.messageHandlers.ipc.postMessage(text).then(
          (reply) => done({ reply }),
          (err) => done({ thrown: String(err) }),
        ),
      JSON.stringify(message),
    );
    return raw.reply === undefined ? raw : { reply: JSON.parse(raw.reply) };
  }

  async stop() {
    if (this.session) {
      await this.request('DELETE', `/session/${this.session}`).catch(() => {});
      this.session = undefined;
    }
    if (this.driver) {
      const pids = processTree(this.driver.pid).reverse();
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await waitFor('the app and driver to end', async () => pids.every((p) => !alive(p)), 10000);
      this.driver = undefined;
    }
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }
}
