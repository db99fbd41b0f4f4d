// The task center and the account page in the real window against fakecloud:
// two generations, the second canceled from the task center while it waits in
// the queue, retried, and both followed to success; then the connection test,
// the switch to English, a reload that keeps it, and no Chinese left on either
// screen. Pictures of both screens in both languages go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/processes.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const GENERATION_MS = 120000; // two fakecloud jobs, one after the other
const PROJECT_TITLE = '夜航西站'; // typed by the user, so it may stay Chinese in English

describe('the task center and the account page in the real window', { timeout: 300000 }, () => {
  let session;
  let walk;
  let project;

  const command = (name, args) => walk.command(name, args);

  /** The task rows shown, as {id, status, badge}, newest first. */
  const rows = () =>
    walk.run(() =>
      [...document.querySelectorAll('[data-testid=task-list] [data-task]')].map((row) => ({
        id: row.dataset.task,
        status: row.dataset.status,
        badge: row.firstElementChild.textContent,
      })),
    );

  /** Waits until the task center shows exactly `statuses` (any order); answers the rows. */
  const rowsAre = (statuses, ms = 15000) =>
    walk.orPicture(
      waitFor(`tasks ${statuses.join(', ')}`, async () => {
        const shown = await rows();
        const same = JSON.stringify(shown.map((r) => r.status).sort()) === JSON.stringify([...statuses].sort());
        return same ? shown : null;
      }, ms),
    );

  /** Waits until the four counters read `numbers` (active, succeeded today, failed, total). */
  const countersRead = (numbers, ms = 15000) =>
    walk.orPicture(
      waitFor(`the counters to read ${numbers}`, async () => {
        const shown = await walk.run(() => [...document.querySelectorAll('[data-testid=task-stats] .font-mono')].map((e) => Number(e.textContent)));
        return JSON.stringify(shown) === JSON.stringify(numbers);
      }, ms),
    );

  /** Lines of visible text, tooltips and placeholders that still hold Chinese, less the allowed pieces. */
  const chineseLeft = (allowed) =>
    walk.run((pieces) => {
      const shown = [...document.querySelectorAll('[title],[placeholder],[aria-label]')].flatMap((e) => [
        e.getAttribute('title'),
        e.getAttribute('placeholder'),
        e.getAttribute('aria-label'),
      ]);
      let text = [document.body.innerText, ...shown.filter(Boolean)].join('\n');
      for (const piece of pieces) text = text.split(piece).join('');
      return text.split('\n').filter((line) => /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/.test(line));
    }, allowed);

  before(async () => {
    session = await startWalk(binary);
    walk = session.walk;
  });

  after(async () => {
    // A walk that failed half-way must not leave a submission held.
    await session?.cloud.open('first-job').catch(() => {});
    await session?.stop();
  });

  test('cancel a queued generation from the task center, retry it, and see both succeed', async () => {
    await walk.signIn('tasker@vistora.test', 'tasker-pass-1');
    project = await command('project_create', { input: { title: PROJECT_TITLE, style_prompt: 'neon lights, rain' } });
    const episode = await command('episode_create', { projectId: project.id, title: 'Rain' });
    for (const action of ['A woman walks onto the platform', 'The train pulls in']) {
      const shot = await command('shot_create', { episodeId: episode.id });
      await command('shot_update', { id: shot.id, patch: { action_prompt: action } });
    }

    // The queue runs one job at a time; holding the first job's submission at
    // the cloud keeps the second task queued until the walk lets it go.
    await session.cloud.hold('POST', '/v1/ai/jobs', 'first-job');
    await walk.go(`/p/${project.id}/shots?ep=${episode.id}`);
    await walk.keepNotices();
    await walk.click('[data-testid=shots-batch]');
    await walk.find('[role=dialog]', { text: '本集有 2 个待生成分镜' });
    await walk.click('button[data-variant=primary]', { text: '开始生成' });
    await walk.noticeShown('success:已提交 2 个分镜生成任务', 30000);

    await walk.click('[data-testid=nav-tasks]');
    await walk.find('[data-screen=TasksScreen]');
    const waiting = await rowsAre(['queued', 'submitted']);
    const second = waiting.find((r) => r.status === 'queued');
    assert.equal(second.badge, '排队中');
    assert.equal(waiting.find((r) => r.status === 'submitted').badge, '提交中');
    await countersRead([2, 0, 0, 2]);
    await walk.screenshot('tasks-queued');

    await walk.click(`[data-task="${second.id}"] [data-action=cancel]`);
    await walk.find(`[data-task="${second.id}"][data-status=canceled]`, { text: '已取消' });
    await countersRead([1, 0, 0, 2]);
    await walk.click(`[data-task="${second.id}"] [data-action=retry]`, { text: '重试' });
    await walk.find(`[data-task="${second.id}"][data-status=queued]`, { text: '排队中' });
    await countersRead([2, 0, 0, 2]);

    await session.cloud.open('first-job');
    const done = await rowsAre(['succeeded', 'succeeded'], GENERATION_MS);
    assert.deepEqual(done.map((r) => r.badge), ['成功', '成功']);
    await countersRead([0, 2, 0, 2]);
    // The retry went on with the canceled task instead of adding one.
    const tasks = await command('task_list', { limit: 100 });
    assert.equal(tasks.length, 2);
    await walk.screenshot('tasks');
  });

  test('test the connection, switch to English and keep it across a reload', async () => {
    await walk.click('button[title="个人中心"]');
    await walk.find('[data-screen=SettingsScreen]');
    await walk.find('[data-testid=account-signed-in]', { text: 'tasker@vistora.test' });
    await walk.screenshot('settings');

    await walk.keepNotices();
    await walk.click('[data-tab=ai]');
    await walk.click('button', { text: '连通性测试' });
    const verdict = await walk.orPicture(
      waitFor('a connection verdict', async () => {
        const text = await walk.run(() => document.querySelector('[data-testid=connection-verdict]')?.textContent ?? '');
        return ['畅通', '良好', '拥堵'].includes(text) ? text : null;
      }, 15000),
    );
    const errors = await walk.run(() => window.__notices.filter((n) => n.startsWith('error:')));
    assert.deepEqual(errors, [], `the test against fakecloud failed (${verdict})`);
    await walk.find('[data-testid=resolution-picker] [data-picked=true]', { text: '720p' });
    await walk.screenshot('settings-ai');

    await walk.click('[data-tab=other]');
    await walk.click('[data-lang=en-US]');
    await walk.find('[role=tab]', { text: 'More' });
    await walk.reload();
    await walk.find('[data-screen=SettingsScreen]');
    assert.equal(await walk.run(() => localStorage.getItem('vs.lang')), 'en-US');
    await walk.find('[data-testid=account-signed-in]', { text: 'Signed in as' });
    await walk.find('[data-testid=account-usage]');
    // The language buttons name each language in itself.
    const settingsAllowed = ['中文'];
    assert.deepEqual(await chineseLeft(settingsAllowed), [], 'account tab');
    await walk.screenshot('settings-en');

    await walk.keepNotices();
    await walk.click('[data-tab=ai]');
    await walk.click('button', { text: 'Test Connection' });
    await walk.orPicture(
      waitFor('an English connection verdict', () => walk.run(() => ['Smooth', 'Fair', 'Congested'].includes(document.querySelector('[data-testid=connection-verdict]')?.textContent)), 15000),
    );
    await walk.find('[data-testid=resolution-picker]');
    await walk.find('button', { text: 'Fake Video Pro' });
    await walk.click('button', { text: 'Fake Video Pro' });
    await walk.noticeShown('success:Saved');
    await walk.find('button[data-picked=true]', { text: 'Fake Video Pro' });
    assert.deepEqual(await chineseLeft(settingsAllowed), [], 'AI tab');
    await walk.screenshot('settings-ai-en');

    await walk.click('[data-tab=other]');
    await walk.find('[data-lang=en-US]');
    await walk.find('[data-screen=SettingsScreen] [data-testid=app-version]', { text: 'Vistora · v' });
    assert.deepEqual(await chineseLeft(settingsAllowed), [], 'other tab');
    await walk.screenshot('settings-other-en');

    await walk.go(`/p/${project.id}/tasks`);
    await walk.find('[data-screen=TasksScreen]');
    await rowsAre(['succeeded', 'succeeded']);
    await walk.find('[data-testid=task-list]', { text: 'Succeeded' });
    await walk.find('[data-testid=nav-tasks]', { text: 'Task Center' });
    assert.deepEqual(await chineseLeft([PROJECT_TITLE]), [], 'task center');
    await walk.orPicture(waitFor('the notices to go', () => walk.run(() => !document.querySelector('[role=status][data-type]')), 15000));
    await walk.screenshot('tasks-en');
  });
});
