// Checking for updates in the real window against a release server on this
// computer. With nothing newer (it answers 204) the quiet check after start
// asks without a word and the account page's manual check says the version is
// current in a native dialog; with a newer release an installed copy's title
// bar offers it and asks before installing, while a copy run from the build
// folder, which cannot update itself, offers nothing and its manual check says
// why. Pictures go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { machine, tmpdir } from 'node:os';
import { join } from 'node:path';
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

/** A folder holding the app as a release installs it (the program and the list naming it); answers the program. */
function installedCopy(s) {
  s.installed = mkdtempSync(join(tmpdir(), 'vistora-e2e-installed-'));
  copyFileSync(binary, join(s.installed, 'vistora'));
  writeFileSync(join(s.installed, 'release-files.txt'), 'vistora\n');
  return join(s.installed, 'vistora');
}

/**
 * Starts the app against a release server answering `release`, signed in and
 * with the sign-in notice gone; with `installed` from a copy installed as a
 * release is, else from the build folder.
 */
function walkWithReleases(release, { installed = false } = {}) {
  const s = {};
  before(async () => {
    s.releases = await startReleaseServer(release);
    const program = installed ? installedCopy(s) : binary;
    s.session = await startWalk(binary, 'zh-CN', { env: { VISTORA_UPDATE_ENDPOINT: s.releases.endpoint }, program });
    s.walk = s.session.walk;
    await s.walk.signIn('walker@vistora.test', 'walker-pass-1');
    await waitFor('the sign-in notice to go', () => s.walk.run(() => !document.querySelector('[role=status][data-type]')), 15000);
  });
  after(async () => {
    await s.session?.stop();
    await s.releases?.close();
    if (s.installed) rmSync(s.installed, { recursive: true, force: true });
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

const NEWER_RELEASE = {
  version: '9.0.0',
  notes: '修复若干问题',
  pub_date: '2026-12-01T00:00:00Z',
  platforms: { [`linux-${machine()}`]: { url: 'http://127.0.0.1:9/release.zip', signature: 'unused' } },
};

describe('the update check in the real window with a newer release', { timeout: 240000 }, () => {
  const s = walkWithReleases(NEWER_RELEASE, { installed: true });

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

describe('the update check in the build folder with a newer release', { timeout: 240000 }, () => {
  const s = walkWithReleases(NEWER_RELEASE);

  test('nothing is offered and the manual check says this copy cannot update itself', async () => {
    const { walk, releases } = s;
    await waitFor('the quiet check', async () => releases.asked.length >= 1, 15000);
    await walk.go('/settings');
    await walk.click('[data-tab=other]');
    await walk.find('[data-testid=check-update]', { text: '检查更新' });
    const before = viewableWindows();
    await walk.click('[data-testid=check-update]');
    // A message, not the question that offers the release.
    assert.deepEqual(await newWindow(before), ['岚屿影作社']);
    assert.equal(await walk.run(() => document.querySelectorAll('[data-testid=update-button]').length), 0);
    saveShot(await settledScreen(15000), 'settings-update-cannot-update-itself');
  });
});
