// Starts the real application under WebKitWebDriver and drives it over the W3C
// WebDriver HTTP API. Each session gets its own ports, its own HOME and
// XDG folders, and leaves no process behind: everything it started is killed
// by PID, the app's tree included.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PrivateKeyring } from './keyring.mjs';
import { alive, commandName, freePort, killAll, processTree, processesWithEnv, waitFor } from './processes.mjs';

export { waitFor };

export const APP_ID = 'com.vistora.studio';
/** What the interface has drawn into the page's root, over the start screen the page opens with. */
export const APP_DRAWN = '#root > :not(#start-screen)';

export class AppSession {
  /**
   * Starts WebKitWebDriver and a session on the app at `binary`. With
   * `keyring` the app gets a private Secret Service, which signing in needs.
   */
  static async start({ binary, env = {}, keyring = false }) {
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

    if (keyring) {
      try {
        s.keyring = await PrivateKeyring.start(s.root, s.home);
      } catch (err) {
        await s.stop();
        throw err;
      }
    }

    s.env = {
      HOME: s.home,
      XDG_DATA_HOME: s.dataHome,
      XDG_CONFIG_HOME: join(s.home, '.config'),
      XDG_CACHE_HOME: join(s.home, '.cache'),
      NO_AT_BRIDGE: '1',
      VISTORA_URL_LAUNCHER: launcher,
      ...(s.keyring?.env ?? {}),
      ...env,
    };
    s.binary = binary;
    try {
      await s.launch();
    } catch (err) {
      await s.stop();
      throw err;
    }
    return s;
  }

  /** Starts WebKitWebDriver and a session on the app, with the folders and environment of this session. */
  async launch() {
    this.port = await freePort();
    this.base = `http://127.0.0.1:${this.port}`;
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`, '--host=local'], {
      env: this.appEnv(),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.log = '';
    this.driver.stdout.on('data', (d) => (this.log += d));
    this.driver.stderr.on('data', (d) => (this.log += d));
    await waitFor('WebKitWebDriver', async () => (await this.request('GET', '/status')).value?.ready, 15000);
    const created = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.binary, args: ['--automation'] } },
      },
    });
    if (!created.value?.sessionId) throw new Error(`no session: ${JSON.stringify(created)}\n${this.log}`);
    this.session = created.value.sessionId;
    await this.command('POST', '/timeouts', { script: 30000 });
  }

  /**
   * Starts the app again as a user would after it ended: the driver and
   * whatever it left running go, and a new one starts the app on the same
   * data folder, page storage and keyring.
   */
  async restart() {
    await this.endDriver();
    await this.launch();
  }

  /** Ends the driver's session and kills the driver, the app and its helpers by PID. */
  async endDriver() {
    // Taken before the session ends: the window it closes leaves its web
    // helpers behind without a parent, out of reach of a later look.
    const pids = this.driver ? processTree(this.driver.pid) : [];
    if (this.session) {
      await this.request('DELETE', `/session/${this.session}`).catch(() => {});
      this.session = undefined;
    }
    if (this.driver) {
      await killAll(pids, 'the app and driver');
      this.driver = undefined;
    }
  }

  /** The environment the app runs in, for starting another copy beside it. */
  appEnv() {
    return { ...process.env, ...this.env };
  }

  /** Live processes below the driver (the app and its helpers) whose name starts with `prefix`. */
  processes(prefix) {
    if (!this.driver) return [];
    return processTree(this.driver.pid).filter((pid) => alive(pid) && commandName(pid).startsWith(prefix));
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
    await this.endDriver();
    if (this.keyring) {
      await this.keyring.stop();
      this.keyring = undefined;
    }
    // Whatever still runs with the session's HOME (helpers of a window that a
    // relaunch or a crash left behind) would keep writing into it.
    if (this.home) await killAll(processesWithEnv('HOME', this.home), 'the rest of the session');
    if (this.root) rmSync(this.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
}
