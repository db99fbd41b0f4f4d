// The loopback stand-in cloud (build/tests/fakecloud) for one e2e session.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { freePort, killTree, waitFor } from './processes.mjs';

/** The fakecloud binary beside the app's build: <build>/tests/fakecloud. */
export const fakecloudBinary = (appBinary) => join(dirname(appBinary), 'tests', 'fakecloud');

export class FakeCloud {
  /** Starts fakecloud on a free port and waits until it answers /healthz. */
  static async start(binary) {
    if (!existsSync(binary)) throw new Error(`fakecloud is not built: ${binary}`);
    const cloud = new FakeCloud();
    cloud.port = await freePort();
    cloud.url = `http://127.0.0.1:${cloud.port}`;
    cloud.log = '';
    cloud.child = spawn(binary, ['--port', String(cloud.port)], { stdio: ['ignore', 'ignore', 'pipe'] });
    cloud.child.stderr.on('data', (d) => (cloud.log += d));
    try {
      await waitFor('fakecloud', async () => (await fetch(`${cloud.url}/healthz`)).ok, 15000);
    } catch (err) {
      await cloud.stop();
      throw new Error(`${err.message}\n${cloud.log}`);
    }
    return cloud;
  }

  /** The next `method` request to `path` waits until `open(gate)`, then is answered as usual. */
  hold(method, path, gate) {
    return this.control('hold', { method, path, gate });
  }

  open(gate) {
    return this.control('open', { gate });
  }

  /** Books `credits` as spent by the account `email`, `daysAgo` days before today. */
  spend(email, credits, daysAgo = 0) {
    return this.control('spend', { email, credits, days_ago: daysAgo });
  }

  async control(what, body) {
    const r = await fetch(`${this.url}/_test/${what}`, { method: 'POST', body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`fakecloud ${what}: ${r.status} ${await r.text()}`);
  }

  async stop() {
    if (!this.child) return;
    await killTree(this.child.pid, 'fakecloud');
    this.child = undefined;
  }
}
