// Checking for updates in the real window against a release server on this
// computer. With nothing newer (it answers 204) the quiet check after start
// asks without a word and the account page's manual check says the version is
// current in a native dialog; with a newer release the title bar offers it and
// asks before installing. Pictures go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { machine } from 'node:os';
import { after, before, describe, test } from 'node:test';

import { saveShot, settledScreen, viewableWindows } from './support/screen.mjs';
import { waitFor } from './support/processes.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const RELEASE_PATH = /^\/api\/update\/vistora\/linux\/[^/]+\/\d+\.\d+\.\d+$/;

/** A release server answering every check with `release` (none: 204); it keeps the paths asked for. */
function startReleaseServer(release = null) {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    if (!release) return res.writeHead(204).end();
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(release));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const endpoint = `http://127.0.0.1:${server.address().port}/api/update/vistora/{{target}}/{{arch}}/{{current_version}}`;
      resolve({ endpoint, asked, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

/** Starts the app against a release server answering `release`, signed in and with the sign-in notice gone. */
function walkWithReleases(release) {
  const s = {};
  before(async () => {
    s.releases = await startReleaseServer(release);
    s.session = await startWalk(binary, 'zh-CN', { env: { VISTORA_UPDATE_ENDPOINT: s.releases.endpoint } });
    s.walk = s.session.walk;
    await s.walk.signIn('walker@vistora.test', 'walker-pass-1');
    await waitFor('the sign-in notice to go', () => s.walk.run(() => !document.querySelector('[role=status][data-type]')), 15000);
  });
  after(async () => {
    await s.session?.stop();
    await s.releases?.close();
  });
  return s;
}

/** Waits for one more native window than `before` lists and answers its name. */
async function newWindow(before) {
  await waitFor('a native dialog', async () => viewableWindows().length > before.length, 15000);
  return viewableWindows().filter((w) => !before.includes(w));
}

// In each suite the dialog stays open until the session ends, so each has one test.
describe('the update check in the real window with nothing newer', { timeout: 240000 }, () => {
  const s = walkWithReleases(null);

  test('the quiet check asks quietly and the manual check says the version is current', async () => {
    const { walk, releases } = s;
    await waitFor('the quiet check', async () => releases.asked.length >= 1, 15000);
    assert.match(releases.asked[0], RELEASE_PATH);
    assert.equal(await walk.run(() => document.querySelectorAll('[data-testid=update-button]').length), 0);

    await walk.go('/settings');
    await walk.click('[data-tab=other]');
    await walk.find('[data-testid=check-update]', { text: '检查更新' });
    // The quiet check and the title bar's first look may each have asked (they
    // are not serialised); the manual check asks once more.
    const quietAsks = releases.asked.length;
    const before = viewableWindows();
    await walk.click('[data-testid=check-update]');
    assert.deepEqual(await newWindow(before), ['岚屿影作社']);
    assert.equal(releases.asked.length, quietAsks + 1);
    await walk.find('[data-testid=check-update]', { text: '检查中…' });
    saveShot(await settledScreen(15000), 'settings-update');
  });
});

describe('the update check in the real window with a newer release', { timeout: 240000 }, () => {
  const s = walkWithReleases({
    version: '9.0.0',
    notes: '修复若干问题',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { [`linux-${machine()}`]: { url: 'http://127.0.0.1:9/release.zip', signature: 'unused' } },
  });

  test('the title bar offers the release and asks before installing it', async () => {
    const { walk } = s;
    await walk.find('header [data-testid=update-button]', { text: '更新 v9.0.0' });
    await walk.screenshot('title-bar-update');
    const before = viewableWindows();
    await walk.click('header [data-testid=update-button]');
    assert.deepEqual(await newWindow(before), ['岚屿影作社 · 更新']);
    // The pill pulses while idle; held still, the screen can settle for its picture.
    await walk.run(() => document.getAnimations().forEach((a) => a.pause()) ?? true);
    saveShot(await settledScreen(15000), 'title-bar-update-question');
  });
});
