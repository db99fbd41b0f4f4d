// The task center and the account page in Chromium, on the in-page stand-in.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

const task = (i, status) => ({
  id: `t${i}`, kind: 'video', target_type: 'shot', target_id: `shot-0000000${i}`, provider: 'jimeng', provider_task_id: null,
  status, error_code: null, error_msg: null, cost_credits: null, billing_mode: 'byok', created_at: 1_700_000_000_000, updated_at: 1,
});
const tasks = Array.from({ length: 20 }, (_, i) => task(i, i === 0 ? 'queued' : 'succeeded'));
const base = {
  project_get: { ok: { id: 'p1', title: '夜航西站', episode_count: 0, asset_count: 0 } },
  auth_status: { ok: { logged_in: true, email: 'ann@x.io', nickname: null, plan: null, credits: 120 } },
  task_stats: { ok: { active: 1, today_succeeded: 19, failed: 0, total: 21 } },
};

describe('task center', () => {
  it('pages 21 tasks in two and cancels a queued one', async () => {
    const page = await open({
      hash: '/p/p1/tasks', session: signedIn(),
      commands: { ...base, task_count: { ok: 21 }, task_list: { ok: tasks }, task_cancel: { ok: null } },
    });
    await page.getByTestId('task-page').getByText('1 / 2 页').waitFor({ timeout: T });
    const statsAsked = (await commandCalls(page, 'task_stats')).length;
    await page.locator('[data-task=t0] [data-action=cancel]').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'task_cancel'), null, { timeout: T });
    assert.deepEqual((await commandCalls(page, 'task_cancel'))[0].args, { id: 't0' });
    // No event follows a cancel, so the counters are asked again at once (they have no timer).
    await page.waitForFunction((n) => window.__vistoraStandin.calls.filter((c) => c.name === 'task_stats').length > n, statsAsked, { timeout: T });
    assert.equal(await page.locator('[data-task=t1] [data-action]').count(), 0);
    await page.close();
  });
});

describe('account page', () => {
  it('grades the connection test and switches the language', async () => {
    const page = await open({
      hash: '/settings', session: signedIn(),
      commands: { ...base, settings_get: { ok: 'not an object' }, settings_test_connection: { ok: null }, ai_usage_summary: { ok: { total_calls: 3, total_credits: 40 } } },
    });
    await page.getByTestId('account-usage').getByText('3 次调用 · 40 钻石').waitFor({ timeout: T });
    await page.locator('[data-tab=ai]').click();
    await page.getByRole('button', { name: '连通性测试' }).click();
    await page.getByTestId('connection-verdict').getByText('畅通').waitFor({ timeout: T });
    await page.locator('[data-picked=true]').getByText('720p').waitFor({ timeout: T });
    await page.locator('[data-tab=other]').click();
    await page.locator('[data-lang=en-US]').click();
    await page.getByRole('heading', { name: 'General' }).waitFor({ timeout: T });
    await page.close();
  });
});
