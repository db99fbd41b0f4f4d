// Updating the application in Chromium, on the in-page stand-in: the manual
// check of the account page and the title bar's update button.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

const commands = {
  auth_status: { ok: { logged_in: true, email: 'ann@x.io', nickname: null, plan: null, credits: 120 } },
  ai_usage_summary: { ok: { total_calls: 0, total_credits: 0 } },
  settings_get: { ok: {} },
};
const release = { version: '1.0.6', body: '修复若干问题', date: '2026-12-01T00:00:00Z' };

const shellCalls = (page, op) => page.evaluate((o) => window.__vistoraStandin.calls.filter((c) => c.kind === 'shell' && c.name === o), op);
const waitForShellCall = (page, op) =>
  page.waitForFunction((o) => window.__vistoraStandin.calls.some((c) => c.kind === 'shell' && c.name === o), op, { timeout: T });

/** The account page's other tab once the title bar's quiet check has been answered. */
async function otherTab(shell, fakes = null) {
  const page = await open({ hash: '/settings', session: signedIn(), commands, shell, fakes });
  await waitForShellCall(page, 'updater.check');
  await page.locator('[data-tab=other]').click();
  return page;
}

describe('the manual check', () => {
  const table = [
    { what: 'up to date', check: { ok: null }, message: '当前已是最新版本。' },
    { what: 'no network', check: { error: 'network error: Could not resolve host: updates.example.com' }, message: '暂时无法连接更新服务器，请稍后再试。' },
    { what: 'no release there', check: { error: 'the update server answered 404 Not Found' }, message: '暂时无法连接更新服务器，请稍后再试。' },
    { what: 'another failure', check: { error: 'the release names no version' }, message: '检查更新失败：the release names no version' },
  ];
  for (const c of table) {
    it(`says "${c.message}" when ${c.what}`, async () => {
      const page = await otherTab({ 'updater.check': c.check });
      assert.deepEqual(await shellCalls(page, 'dialog.message'), [], 'the quiet check says nothing');
      assert.equal(await page.getByTestId('update-button').count(), 0);
      await page.getByTestId('check-update').click();
      await waitForShellCall(page, 'dialog.message');
      assert.deepEqual((await shellCalls(page, 'dialog.message'))[0].args, { message: c.message, title: '岚屿影作社', kind: 'info' });
      await page.getByTestId('check-update').getByText('检查更新').waitFor({ timeout: T });
      assert.equal(await page.getByTestId('check-update').isEnabled(), true);
      await page.close();
    });
  }

  it('asks once for two quick presses, and installs and relaunches on yes', async () => {
    const page = await otherTab({ 'dialog.confirm': { ok: true } }, (api) => {
      let first = true;
      // The quiet check finds nothing; the manual one finds the release after a while.
      api.handleShell('updater.check', () => {
        if (first) return (first = false), null;
        return new Promise((r) => setTimeout(() => r({ version: '1.0.6', body: '', date: '' }), 300));
      });
      api.handleShell('updater.install', () => null);
    });
    await page.getByTestId('check-update').evaluate((b) => {
      b.click();
      b.click();
    });
    await page.getByTestId('check-update').getByText('检查中…').waitFor({ timeout: T });
    await waitForShellCall(page, 'app.relaunch');
    assert.equal((await shellCalls(page, 'updater.check')).length, 2);
    assert.deepEqual((await shellCalls(page, 'dialog.confirm')).map((c) => c.args), [
      { message: '发现新版本 v1.0.6，是否现在下载并更新？', title: '岚屿影作社 · 有新版本', kind: 'info', okLabel: '立即更新', cancelLabel: '稍后' },
    ]);
    assert.deepEqual((await shellCalls(page, 'updater.install')).map((c) => c.args), [{ version: '1.0.6' }]);
    const order = await page.evaluate(() => window.__vistoraStandin.calls.map((c) => c.name).filter((n) => n.startsWith('updater.install') || n === 'app.relaunch'));
    assert.deepEqual(order, ['updater.install', 'app.relaunch']);
    await page.close();
  });
});

describe('the update button of the title bar', () => {
  it('shows the update the quiet check found, installs it and relaunches', async () => {
    const page = await open({
      hash: '/settings', session: signedIn(), commands, lang: 'en-US',
      shell: { 'updater.check': { ok: release }, 'dialog.confirm': { ok: true }, 'updater.install': { ok: null } },
    });
    const button = page.getByTestId('update-button');
    await button.getByText('更新 v1.0.6').waitFor({ timeout: T });
    assert.equal(await button.getAttribute('title'), '更新到 v1.0.6');
    await button.click();
    await waitForShellCall(page, 'app.relaunch');
    assert.deepEqual((await shellCalls(page, 'dialog.confirm'))[0].args, {
      message: '发现新版本 v1.0.6，现在下载并更新？\n\n修复若干问题', title: '岚屿影作社 · 更新', kind: 'info', okLabel: '立即更新', cancelLabel: '稍后',
    });
    assert.deepEqual((await shellCalls(page, 'updater.install'))[0].args, { version: '1.0.6' });
    await button.getByText('更新中…').waitFor({ timeout: T });
    assert.equal(await button.isDisabled(), true);
    await page.close();
  });

  const failures = [
    { what: 'a failed install', error: 'the signature does not verify', message: '更新失败：the signature does not verify' },
    {
      what: 'a copy that cannot update itself',
      error: 'this copy cannot update itself: /home/ann/bin holds notes.txt, which its release-files.txt does not name',
      message: '这份程序所在的文件夹不是由安装包安装的，无法自行更新。请下载新版本并重新安装。',
    },
  ];
  for (const f of failures) {
    it(`reports ${f.what} and can be used again`, async () => {
      const page = await open({
        hash: '/settings', session: signedIn(), commands,
        shell: { 'updater.check': { ok: release }, 'dialog.confirm': { ok: true }, 'updater.install': { error: f.error } },
      });
      const button = page.getByTestId('update-button');
      await button.click({ timeout: T });
      await waitForShellCall(page, 'dialog.message');
      assert.deepEqual((await shellCalls(page, 'dialog.message'))[0].args, { message: f.message, title: '岚屿影作社', kind: 'error' });
      await button.getByText('更新 v1.0.6').waitFor({ timeout: T });
      assert.equal(await button.isEnabled(), true);
      assert.deepEqual(await shellCalls(page, 'app.relaunch'), []);
      await page.close();
    });
  }

  it('asks once for two quick clicks', async () => {
    const page = await open({
      hash: '/settings', session: signedIn(), commands,
      shell: { 'updater.check': { ok: release }, 'updater.install': { ok: null } },
      fakes: (api) => api.handleShell('dialog.confirm', () => new Promise((r) => setTimeout(() => r(true), 300))),
    });
    const button = page.getByTestId('update-button');
    await button.waitFor({ timeout: T });
    await button.evaluate((b) => {
      b.click();
      b.click();
    });
    await waitForShellCall(page, 'app.relaunch');
    assert.equal((await shellCalls(page, 'dialog.confirm')).length, 1);
    assert.equal((await shellCalls(page, 'updater.install')).length, 1);
    await page.close();
  });

  it('does nothing when the user answers later', async () => {
    const page = await open({ hash: '/settings', session: signedIn(), commands, shell: { 'updater.check': { ok: release }, 'dialog.confirm': { ok: false } } });
    await page.getByTestId('update-button').click({ timeout: T });
    await waitForShellCall(page, 'dialog.confirm');
    await page.getByTestId('update-button').getByText('更新 v1.0.6').waitFor({ timeout: T });
    assert.deepEqual(await shellCalls(page, 'updater.install'), []);
    await page.close();
  });
});
