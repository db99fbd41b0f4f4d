import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, hashPath, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

const project = {
  id: 'p1', title: '夜航西站', title_en: null, genre: null, logline: null, aspect_ratio: '9:16',
  style_prompt: 'neo-noir, rain', negative_prompt: null, media_root: null, created_at: 1, updated_at: 2,
  archived: 0, episode_count: 0, asset_count: 0,
};
const projectCommands = (active = 0) => ({
  project_get: { ok: project },
  task_stats: { ok: { active, today_succeeded: 0, failed: 0, total: active } },
  auth_status: { ok: { logged_in: true, email: 'ann@x.io', nickname: null, plan: null, credits: 120 } },
});

async function waitForHash(page, path) {
  await page.waitForFunction((p) => (location.hash.replace(/^#/, '').split('?')[0] || '/') === p, path, { timeout: T });
}

describe('routes and guard', () => {
  it('an unknown route lands on /login when nobody is signed in', async () => {
    const page = await open({ hash: '/no/such/place' });
    await waitForHash(page, '/login');
    await page.getByTestId('login-card').waitFor({ timeout: T });
    await page.close();
  });

  it('an unknown route lands on / when signed in', async () => {
    const page = await open({ hash: '/no/such/place', session: signedIn() });
    await waitForHash(page, '/');
    await page.locator('[data-screen="ProjectsScreen"]').waitFor({ timeout: T });
    await page.close();
  });

  it('a guest saved by an older version is sent to /login', async () => {
    const session = { state: { user: { name: 'g', guest: true } }, version: 0 };
    const page = await open({ hash: '/', session });
    await waitForHash(page, '/login');
    await page.close();
  });

  it('the shots route opens the episode its parameter names', async () => {
    const episode = (id, no, title) => ({ id, project_id: 'p1', no, title, logline: null, script: null, recap: null, status: 'planning', shot_count: 0 });
    const page = await open({
      hash: '/p/p1/shots?ep=e7', session: signedIn(),
      commands: { ...projectCommands(), episode_list: { ok: [episode('e1', 1, '雨夜'), episode('e7', 7, '站台')] }, shot_list: { ok: [] } },
    });
    await page.locator('[data-screen="ShotsScreen"]').getByTestId('episode-picker').getByText('站台').waitFor({ timeout: T });
    assert.deepEqual((await commandCalls(page, 'shot_list')).map((c) => c.args), [{ episodeId: 'e7' }]);
    await page.close();
  });
});

describe('sign-in', () => {
  it('a 7-character password shows the E_PARAM notice and sends nothing', async () => {
    const page = await open({ hash: '/login' });
    await page.locator('input[name=email]').fill('ann@x.io');
    await page.locator('input[name=password]').fill('1234567');
    await page.getByTestId('login-submit').click();
    await page.getByRole('status').filter({ hasText: '参数不完整或不合法' }).waitFor({ timeout: T });
    assert.deepEqual(await commandCalls(page, 'auth_login'), []);
    assert.deepEqual(await commandCalls(page, 'auth_register'), []);
    assert.equal(await hashPath(page), '/login');
    await page.close();
  });

  it('signing in without a nickname stores the e-mail local part and lands on /', async () => {
    const page = await open({ hash: '/login', commands: { auth_login: { ok: null } } });
    await page.locator('input[name=email]').fill('ann.lee@x.io');
    await page.locator('input[name=password]').fill('s3cret-pass');
    await page.locator('input[name=password]').press('Enter');
    await waitForHash(page, '/');
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('vs.session')));
    assert.deepEqual(saved, { state: { user: { name: 'ann.lee' } }, version: 1 });
    const calls = await commandCalls(page, 'auth_login');
    assert.deepEqual(calls.map((c) => c.args), [{ email: 'ann.lee@x.io', password: 's3cret-pass' }]);
    // remember was unchecked: nothing is remembered
    assert.equal(await page.evaluate(() => localStorage.getItem('vs.login')), null);
    await page.close();
  });

  it('remembers the sign-in through the credential store when asked', async () => {
    const page = await open({ hash: '/login', commands: { auth_login: { ok: null } } });
    await page.locator('input[name=email]').fill('bo@x.io');
    await page.locator('input[name=password]').fill('password-1');
    await page.locator('input[name=remember]').check();
    await page.getByTestId('login-submit').click();
    await waitForHash(page, '/');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vs.login'))), { email: 'bo@x.io' });
    const shellCalls = await page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.kind === 'shell').map((c) => [c.name, c.args]));
    assert.deepEqual(shellCalls.filter(([n]) => n === 'credential.setPassword'), [['credential.setPassword', { password: 'password-1' }]]);
    await page.close();
  });

  it('fills the remembered sign-in and moves an old stored password out of page storage', async () => {
    const page = await open({ hash: '/login', login: { email: 'cy@x.io', password: 'old-password' } });
    await page.waitForFunction(() => document.querySelector('input[name=password]')?.value === 'old-password', null, { timeout: T });
    assert.equal(await page.locator('input[name=email]').inputValue(), 'cy@x.io');
    assert.equal(await page.locator('input[name=remember]').isChecked(), true);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vs.login'))), { email: 'cy@x.io' });
    await page.close();
  });

  it('a sign-up conflict shows the catalogue text of its code', async () => {
    const page = await open({
      hash: '/login', commands: { auth_register: { error: { code: 'E_CONFLICT', detail: 'exists' } } },
    });
    await page.getByText('注册', { exact: true }).click();
    await page.locator('input[name=email]').fill('dup@x.io');
    await page.locator('input[name=password]').fill('password-2');
    await page.getByTestId('login-submit').click();
    await page.getByRole('status').filter({ hasText: '该邮箱已注册' }).waitFor({ timeout: T });
    const calls = await commandCalls(page, 'auth_register');
    assert.deepEqual(Object.keys(calls[0].args), ['email', 'password']);
    await page.close();
  });

  it('the reset code field keeps digits only', async () => {
    const page = await open({ hash: '/login', commands: { auth_forgot: { ok: null } } });
    await page.getByText('忘记密码?').click();
    await page.locator('input[name=email]').fill('ann@x.io');
    await page.getByText('发送验证码').click();
    await page.locator('input[name=code]').waitFor({ timeout: T });
    await page.locator('input[name=code]').pressSequentially('12a345');
    assert.equal(await page.locator('input[name=code]').inputValue(), '12345');
    await page.locator('input[name=newPassword]').fill('password-3');
    await page.getByText('重置密码', { exact: true }).last().click();
    await page.getByRole('status').filter({ hasText: '参数不完整或不合法' }).waitFor({ timeout: T });
    assert.deepEqual(await commandCalls(page, 'auth_reset'), []);
    await page.close();
  });
});

describe('project layout', () => {
  it('a failed task_updated without a code shows E_PROVIDER', async () => {
    const page = await open({
      hash: '/p/p1', session: signedIn(), lang: 'en-US', commands: projectCommands(1),
    });
    await page.getByTestId('project-title').getByText('夜航西站').waitFor({ timeout: T });
    await page.evaluate(() => window.__vistoraStandin.emit('task_updated', {
      id: 't1', kind: 'video', target_type: 'shot', target_id: 's1', provider: 'jimeng', provider_task_id: null,
      status: 'failed', error_code: null, error_msg: 'boom', cost_credits: null, billing_mode: 'byok', created_at: 1, updated_at: 2,
    }));
    await page.getByRole('status').filter({ hasText: 'Generation failed: E_PROVIDER' }).waitFor({ timeout: T });
    await page.close();
  });

  it('shows the live task count, style card and account fallback name', async () => {
    const page = await open({
      hash: '/p/p1/tasks', session: signedIn('zoe'), commands: projectCommands(3),
    });
    await page.getByTestId('active-task-badge').getByText('3').waitFor({ timeout: T });
    await page.getByTestId('style-card').waitFor({ timeout: T });
    assert.equal(await page.getByTestId('account-name').textContent(), 'zoe');
    assert.equal(await page.getByTestId('account-initial').textContent(), 'Z');
    // the count drops to 0 and the badge goes with the next statistics load
    await page.evaluate(() => window.__vistoraStandin.handle('task_stats', () => ({ active: 0, today_succeeded: 3, failed: 0, total: 3 })));
    await page.evaluate(() => window.__vistoraStandin.emit('task_updated', { target_type: 'shot', target_id: 's', status: 'succeeded', error_code: null }));
    await page.getByRole('status').filter({ hasText: '生成完成 ✓' }).waitFor({ timeout: T });
    await page.getByTestId('active-task-badge').waitFor({ state: 'detached', timeout: T });
    await page.close();
  });

  it('suppresses the page context menu outside text fields', async () => {
    const page = await open({ hash: '/login' });
    await page.getByTestId('login-card').waitFor({ timeout: T });
    const prevented = await page.evaluate(() => {
      const fire = (el) => {
        const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      return { card: fire(document.querySelector('[data-testid=login-card]')), input: fire(document.querySelector('input[name=email]')) };
    });
    assert.deepEqual(prevented, { card: true, input: false });
    await page.close();
  });
});

describe('offline page', () => {
  it('loads nothing from outside its own origin', async () => {
    const seen = [];
    const onRequest = (req) => seen.push(req.url());
    open.context.on('request', onRequest);
    const page = await open({ hash: '/login' });
    await page.getByTestId('login-card').waitFor({ timeout: T });
    await page.evaluate(() => document.fonts.ready);
    open.context.off('request', onRequest);
    const foreign = seen.filter((u) => !u.startsWith(open.origin) && !u.startsWith('data:'));
    assert.deepEqual(foreign, []);
    await page.close();
  });
});
