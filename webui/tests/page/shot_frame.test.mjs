// The shot card's "continue from the previous shot" in Chromium, with the
// page's clock in the test's hand: a previous take that never loads must not
// keep Generate waiting forever. A file of its own, because the clock is
// installed for the whole browser context.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 30_000; // upper bound for every wait: the page runs slower on the test's clock
const FRAME_GIVE_UP_MS = 15_000; // how long the frame grab waits for the video

const open = pageSession();

/** One episode with two shots; the first has one take. Self-contained, since it is serialised into the page. */
function twoShotFakes(api) {
  const shot = (no, takes) => ({
    id: `s${no}`, episode_id: 'e1', scene_no: 1, shot_no: no, order_key: String(no), duration_s: 5, action_prompt: `动作${no}`,
    dialogue: null, gen_mode: 't2v', selected_take_id: null, assets: [], take_count: takes, last_task_status: null,
  });
  const shots = [shot(1, 1), shot(2, 0)];
  api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', episode_count: 1, asset_count: 0 }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 1000 }));
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('storage_root', () => '/data/media');
  api.handle('episode_list', () => [{ id: 'e1', project_id: 'abc', no: 1, title: '雨夜', status: 'planning', shot_count: 2 }]);
  api.handle('shot_list', () => shots);
  api.handle('settings_get', () => ({ model_video: '' }));
  api.handle('ai_models', () => ({ video: [] }));
  api.handle('asset_list', () => []);
  api.handle('shot_compose_prompt', () => ({ text: 'p', segments: [], ref_images: [], ref_limit: 4, truncated: [] }));
  api.handle('take_list', (a) => (a.shotId === 's1' ? [{ id: 'k1', shot_id: 's1', task_id: 't', file_path: 'abc/takes/k1.mp4' }] : []));
  api.handle('ai_estimate', () => ({ credits: 10, balance: 1000, sufficient: true }));
  api.handle('shot_update', (a) => Object.assign(shots.find((s) => s.id === a.id), a.patch));
  api.handle('shot_generate', () => 'task-s2');
}

describe('continue from the previous shot', () => {
  it('a previous take that never loads is given up, shown, and the shot is generated without its frame', async () => {
    await open.context.clock.install();
    const page = await open({ hash: '/p/abc/shots?ep=e1', session: signedIn(), fakes: twoShotFakes, media: true });
    // The take's bytes never come.
    await page.route('**/media/abc/takes/k1.mp4', () => {});
    await page.getByTestId('shot-entry').nth(1).click();
    await page.getByTestId('shot-card').getByText('C02').waitFor({ timeout: T });
    await page.getByText('承接上一镜（用上一镜尾帧作首帧，画面衔接）').click();
    await page.getByTestId('shot-generate').click();
    await page.locator('video[src$="/media/abc/takes/k1.mp4"]').waitFor({ state: 'attached', timeout: T });
    assert.equal((await commandCalls(page, 'shot_generate')).length, 0, 'nothing is sent while the frame is awaited');

    await page.clock.fastForward(FRAME_GIVE_UP_MS + 1_000);
    await page.getByRole('status').filter({ hasText: '上一镜尾帧提取失败，将不承接' }).first().waitFor({ timeout: T });
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'shot_generate'), null, { timeout: T });
    const [sent] = await commandCalls(page, 'shot_generate');
    assert.deepEqual(sent.args, { shotId: 's2' });
    assert.equal(await page.locator('video[src$="/media/abc/takes/k1.mp4"]').count(), 0, 'the hidden video is gone');
    await page.close();
  });
});
