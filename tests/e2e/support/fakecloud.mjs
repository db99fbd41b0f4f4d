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

  async stop() {
    if (!this.child) return;
    await killTree(this.child.pid, 'fakecloud');
    this.child = undefined;
  }
}
