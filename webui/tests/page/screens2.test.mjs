// The storyboard and the shot card in Chromium, on the in-page stand-in with
// answers that keep state: whole-episode generation, the balance check,
// takes and their file names, field saves that fail or are slow, double
// clicks and an episode list that fails.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

/** One project, one episode and its shots; self-contained, since it is serialised into the page. */
function storyboardFakes(api, seed) {
  const shots = seed.shots.map((s, i) => ({
    id: `s${i + 1}`, episode_id: 'e1', scene_no: 1, shot_no: i + 1, order_key: String(i), duration_s: 5,
    action_prompt: `动作${i + 1}`, dialogue: null, gen_mode: 't2v', selected_take_id: null, assets: [], take_count: 0,
    last_task_status: null, ...s,
  }));
  const fail = (code) => {
    throw { code, detail: 'scripted' };
  };
  api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', episode_count: 1, asset_count: 0 }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: seed.balance }));
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('storage_root', () => '/data/media');
  let listFailures = seed.listFailures ?? 0;
  api.handle('episode_list', () => {
    if (listFailures > 0) {
      listFailures -= 1;
      fail('E_DB');
    }
    return [{ id: 'e1', project_id: 'abc', no: 1, title: '雨夜', status: 'planning', shot_count: shots.length }];
  });
  api.handle('shot_create', () => {
    const no = shots.length + 1;
    const shot = {
      id: `s${no}`, episode_id: 'e1', scene_no: 1, shot_no: no, order_key: String(no), duration_s: 5, action_prompt: '',
      dialogue: null, gen_mode: 't2v', selected_take_id: null, assets: [], take_count: 0, last_task_status: null,
    };
    shots.push(shot);
    return shot;
  });
  // The review reads the stored shot; the test sees which action it read.
  api.handle('shot_ai_review', (a) => {
    window.__reviewedAction = shots.find((s) => s.id === a.shotId).action_prompt;
    return { summary: '总体不错', issues: [], revised: null };
  });
  api.handle('shot_list', () => shots);
  api.handle('settings_get', () => ({ model_video: seed.model ?? '' }));
  api.handle('ai_models', () => ({ video: seed.models ?? [] }));
  api.handle('asset_list', () => []);
  api.handle('shot_compose_prompt', () => ({ text: 'p', segments: [{ kind: 'action', text: '动作' }], ref_images: [], ref_limit: 4, truncated: [] }));
  api.handle('take_list', (a) => (seed.takes ?? {})[a.shotId] ?? []);
  api.handle('ai_estimate', (a) => ({ credits: seed.credits * (a.durationS / 5), balance: seed.balance, sufficient: seed.balance >= seed.credits }));
  api.handle('shot_generate', (a) => {
    const shot = shots.find((s) => s.id === a.shotId);
    shot.last_task_status = 'queued';
    return `task-${a.shotId}`;
  });
  const update = (a) => (seed.updateError ? fail(seed.updateError) : Object.assign(shots.find((s) => s.id === a.id), a.patch));
  // With `holdUpdates` saves are answered only when the test calls `__answerUpdates()`.
  const held = [];
  window.__answerUpdates = () => held.splice(0).forEach((answer) => answer());
  api.handle('shot_update', (a) => (seed.holdUpdates ? new Promise((resolve) => held.push(() => resolve(update(a)))) : update(a)));
  api.handle('save_take_file', () => (seed.saveError ? fail(seed.saveError) : null));
}

const openStoryboard = (seed, extra = {}) =>
  open({ hash: '/p/abc/shots?ep=e1', session: signedIn(), fakes: storyboardFakes, fakesArg: { credits: 10, balance: 1000, ...seed }, ...extra });

const toastText = (page, text) => page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: T });

/** Two clicks that both land before the page can draw the button busy. */
const doubleClick = (locator) =>
  locator.evaluate((button) => {
    button.click();
    button.click();
  });

describe('whole-episode generation', () => {
  it('counts only shots without a take or a running task, and asks with their minutes', async () => {
    const shots = [{}, {}, { take_count: 1 }, { last_task_status: 'queued' }, {}, {}, { last_task_status: 'polling' }, {}];
    const page = await openStoryboard({ shots });
    await page.getByTestId('shots-batch').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('本集有 5 个待生成分镜。').waitFor({ timeout: T });
    await dialog.getByText('预计消耗 50 钻石，耗时约 8 分钟', { exact: false }).waitFor({ timeout: T });
    await dialog.getByRole('button', { name: '开始生成' }).click();
    await toastText(page, '已提交 5 个分镜生成任务');
    const sent = (await commandCalls(page, 'shot_generate')).map((c) => c.args);
    assert.deepEqual(sent, ['s1', 's2', 's5', 's6', 's8'].map((shotId) => ({ shotId })));

    // Started again: every shot is queued or has a take, so nothing is sent twice.
    await page.getByTestId('shots-batch').click();
    await toastText(page, '本集分镜都已生成，无需再创建');
    assert.equal((await commandCalls(page, 'shot_generate')).length, 5);
    await page.close();
  });

  it('one shot asks for 2 minutes', async () => {
    const page = await openStoryboard({ shots: [{}, { take_count: 2 }] });
    await page.getByTestId('shots-batch').click();
    await page.getByRole('dialog').getByText('耗时约 2 分钟', { exact: false }).waitFor({ timeout: T });
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    assert.equal((await commandCalls(page, 'shot_generate')).length, 0);
    await page.close();
  });

  it('a balance of 100 against a cost of 120 gives the notice and no question', async () => {
    const page = await openStoryboard({ shots: [{}, {}], credits: 60, balance: 100 });
    await page.getByTestId('shots-batch').click();
    await toastText(page, '钻石不足（余额 100）');
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal((await commandCalls(page, 'shot_generate')).length, 0);
    await page.close();
  });
});

describe('shot card', () => {
  it('lists takes newest first and saves one under its shot and take number', async () => {
    const takes = { s1: ['c', 'b', 'a'].map((id) => ({ id, shot_id: 's1', task_id: 't', file_path: `abc/takes/${id}.mp4` })) };
    const page = await openStoryboard(
      { shots: [{ take_count: 3, selected_take_id: 'b' }], takes },
      { shell: { 'dialog.save': { ok: '/home/ann/C01_take3.mp4' } } },
    );
    const cards = page.getByTestId('take-card');
    await cards.nth(2).waitFor({ timeout: T });
    const labels = await cards.evaluateAll((els) => els.map((e) => `${e.textContent.match(/Take \d+/)[0]}:${e.dataset.selected}`));
    assert.deepEqual(labels, ['Take 3:false', 'Take 2:true', 'Take 1:false']);
    await cards.nth(0).getByTestId('take-save').click();
    await toastText(page, '已保存视频');
    const dialogs = await page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'dialog.save').map((c) => c.args));
    assert.deepEqual(dialogs, [{ defaultPath: '/tmp/Downloads/C01_take3.mp4', filters: [{ name: '视频', extensions: ['mp4'] }] }]);
    const [saved] = await commandCalls(page, 'save_take_file');
    assert.deepEqual(saved.args, { filePath: 'abc/takes/c.mp4', destPath: '/home/ann/C01_take3.mp4' });
    await page.close();
  });

  it('says why a take could not be saved', async () => {
    const takes = { s1: [{ id: 'a', shot_id: 's1', task_id: 't', file_path: 'abc/takes/a.mp4' }] };
    for (const [saveError, text] of [['E_CONFLICT', '该文件正由另一次导出写入，请等它完成或换个文件名'], ['E_DB', '本地数据库错误']]) {
      const page = await openStoryboard({ shots: [{ take_count: 1 }], takes, saveError }, { shell: { 'dialog.save': { ok: '/home/ann/a.mp4' } } });
      await page.getByTestId('take-save').click();
      await toastText(page, text);
      await page.close();
    }
  });

  it('bounds the slider by the chosen video model, else 15 s', async () => {
    const models = [{ id: 'a', is_default: false, max_duration_s: 12 }, { id: 'b', is_default: true, max_duration_s: 10 }];
    for (const [seed, max] of [[{ models, model: 'a' }, '12'], [{ models }, '10'], [{}, '15']]) {
      const page = await openStoryboard({ shots: [{}], ...seed });
      const slider = page.getByTestId('duration-slider');
      await page.waitForFunction((m) => document.querySelector('[data-testid=duration-slider]')?.max === m, max, { timeout: T });
      assert.equal(await slider.getAttribute('min'), '5');
      await page.close();
    }
  });

  it('shows a failed save, keeps the typed text and does not generate from the old one', async () => {
    const page = await openStoryboard({ shots: [{}], updateError: 'E_DB' });
    const field = page.locator('textarea[name=action]');
    await field.fill('新的动作');
    await page.getByTestId('shot-generate').click();
    await toastText(page, '保存失败');
    assert.equal(await field.inputValue(), '新的动作');
    // The blur's save and the one Generate sends again both failed; nothing was generated.
    assert.deepEqual((await commandCalls(page, 'shot_update')).map((c) => c.args.patch), [{ action_prompt: '新的动作' }, { action_prompt: '新的动作' }]);
    assert.equal((await commandCalls(page, 'shot_generate')).length, 0);
    await page.close();
  });
});

describe('storyboard', () => {
  it('a double click on new shot creates one shot', async () => {
    const page = await openStoryboard({ shots: [{}] });
    await page.getByTestId('shot-entry').first().waitFor({ timeout: T });
    await doubleClick(page.getByTestId('shot-new'));
    await page.getByTestId('shots-count').getByText('2 镜', { exact: false }).waitFor({ timeout: T });
    assert.equal((await commandCalls(page, 'shot_create')).length, 1);
    await page.close();
  });

  it('a failed episode list shows the failure with a retry, not the hint to create an episode', async () => {
    // The list query asks twice before it fails.
    const page = await openStoryboard({ shots: [{}], listFailures: 2 });
    await page.getByTestId('shots-episodes-failed').getByText('操作失败，请重试').waitFor({ timeout: T });
    assert.equal(await page.getByText('先到「剧集与剧本」创建剧集').count(), 0);
    await page.getByTestId('shots-episodes-retry').click();
    await page.getByTestId('shot-entry').first().waitFor({ timeout: T });
    assert.equal(await page.getByTestId('shots-episodes-failed').count(), 0);
    await page.close();
  });
});

describe('shot card review', () => {
  it('waits for the typed action to be stored before the review reads the shot', async () => {
    const page = await openStoryboard({ shots: [{}], holdUpdates: true });
    await page.locator('textarea[name=action]').fill('新的动作');
    await page.getByTestId('shot-review').click();
    // The field's blur saves the text, and the review sends what is not yet stored once more.
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'shot_update').length === 2, null, { timeout: T });
    assert.equal((await commandCalls(page, 'shot_ai_review')).length, 0, 'no review while the saves are on their way');
    await page.evaluate(() => window.__answerUpdates());
    await page.getByTestId('review-dialog').getByText('总体不错').waitFor({ timeout: T });
    assert.equal(await page.evaluate(() => window.__reviewedAction), '新的动作');
    await page.close();
  });
});
