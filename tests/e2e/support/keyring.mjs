// A private session bus with its own unlocked gnome-keyring, so the app can
// keep its cloud tokens in a Secret Service without touching the user's.
import { spawn } from 'node:child_process';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { killTree, waitFor } from './processes.mjs';

const run = promisify(execFile);

export class PrivateKeyring {
  /**
   * Starts dbus-daemon and gnome-keyring-daemon under `root`; `env` then holds
   * what the app needs to reach them (bus address, runtime folder, home).
   */
  static async start(root, home) {
    const k = new PrivateKeyring();
    const runtime = join(root, 'run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const address = `unix:path=${join(runtime, 'bus')}`;
    const config = join(root, 'session-bus.conf');
    writeFileSync(
      config,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>${address}</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
    );
    k.env = { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime, HOME: home };
    const env = { ...process.env, ...k.env };
    k.bus = spawn('dbus-daemon', ['--nofork', `--config-file=${config}`], { env, stdio: 'ignore' });
    try {
      await waitFor('the session bus', async () => {
        await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], { env });
        return true;
      }, 10000);
      // An empty unlock password leaves the login keyring locked; any other works.
      k.keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      k.keyring.stdin.end('test');
      await waitFor('the Secret Service', async () => {
        const { stdout } = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env });
        return stdout.includes('boolean true');
      }, 10000);
    } catch (err) {
      await k.stop();
      throw err;
    }
    return k;
  }

  async stop() {
    for (const name of ['keyring', 'bus']) {
      if (!this[name]) continue;
      await killTree(this[name].pid, name);
      this[name] = undefined;
    }
  }
}
