// Unsaved work on the timeline editor and the episodes screen in Chromium:
// leaving by any road asks first, a failed load is never an empty timeline,
// and a timeline being replaced takes no edits.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, hashPath, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

/**
 * One project with episodes and a stored timeline, living in the page.
 * `seed.timeline` is what edit_get answers (or `seed.loadFails` failures
 * first); edit_auto_import and edit_gen_subtitles wait for the test to call
 * window.__finish(). Self-contained, because it is serialised into the page.
 */
function projectFakes(api, seed) {
  const project = {
    id: 'abc', title: '夜航西站', title_en: null, genre: '悬疑', logline: '', aspect_ratio: '16:9', style_prompt: null,
    negative_prompt: null, media_root: null, created_at: 1, updated_at: 2, archived: 0, episode_count: 0, asset_count: 0,
  };
  const episodes = (seed.episodes ?? []).map((e, i) => ({
    id: `e${i + 1}`, project_id: 'abc', no: i + 1, title: null, logline: null, script: null, recap: null,
    status: 'planning', shot_count: 0, ...e,
  }));
  let stored = seed.timeline ?? { clips: [], tracks: [] };
  let loadFails = seed.loadFails ?? 0;
  api.handle('project_get', () => project);
  api.handle('project_list', () => [project]);
  api.handle('project_cover_video', () => null);
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
  api.handle('storage_root', () => '/data/media');
  api.handle('asset_list', () => []);
  api.handle('settings_get', () => ({}));
  api.handle('episode_list', () => [...episodes].sort((a, b) => a.no - b.no));
  api.handle('episode_create', () => {
    const e = { id: `e${episodes.length + 1}`, project_id: 'abc', no: episodes.length + 1, title: null, logline: null, script: null, recap: null, status: 'planning', shot_count: 0 };
    episodes.push(e);
    return e;
  });
  api.handle('episode_update', (a) => Object.assign(episodes.find((e) => e.id === a.id), a.patch));
  api.handle('edit_get', () => {
    if (loadFails > 0) {
      loadFails -= 1;
      throw { code: 'E_DB', detail: 'scripted' };
    }
    return stored;
  });
  api.handle('edit_save', (a) => {
    stored = { clips: a.clips.map((c, i) => ({ id: `saved${i}`, src_duration: c.duration_s, ...c })), tracks: a.tracks };
    return null;
  });
  const held = (result) => new Promise((resolve) => (window.__finish = () => resolve(result())));
  api.handle('edit_auto_import', () => held(() => (stored = seed.imported)));
  api.handle('edit_gen_subtitles', () => held(() => stored));
}

const av = (id, start, length) => ({
  id, take_id: 't1', file_path: 'takes/a.mp4', src_duration: length, track: 0, start_s: start, in_s: 0, out_s: length,
  transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5,
});
const VIDEO_TRACK = { idx: 0, kind: 'video', locked: 0, muted: 0 };
const oneClip = { clips: [av('c1', 0, 4)], tracks: [VIDEO_TRACK] };

const openProject = (path, seed = {}) => open({ hash: `/p/abc${path}`, session: signedIn(), fakes: projectFakes, fakesArg: seed });

const question = (page) => page.getByTestId('unsaved-question');
const clipKinds = (page) => page.locator('[data-clip]').evaluateAll((els) => els.map((e) => e.dataset.kind).sort());

/** The editor with the stored clip and a text clip added, not saved. */
async function editorWithNewText(seed = {}) {
  const page = await openProject('/editor', { timeline: oneClip, ...seed });
  await page.locator('[data-clip="c1"]').waitFor({ timeout: T });
  await page.getByTestId('editor-toolbar').getByRole('button', { name: '文字', exact: true }).click();
  await page.locator('[data-kind="text"]').waitFor({ timeout: T });
  return page;
}

describe('leaving the timeline editor with unsaved clips', () => {
  it('asks on the way to another screen: stay keeps the clip, save stores it and goes on', async () => {
    const page = await editorWithNewText();
    await page.getByTestId('nav-episodes').click();
    await question(page).waitFor({ timeout: T });
    assert.equal(await hashPath(page), '/p/abc/editor');

    await page.getByTestId('unsaved-stay').click();
    await question(page).waitFor({ state: 'detached', timeout: T });
    assert.equal(await hashPath(page), '/p/abc/editor');
    assert.deepEqual(await clipKinds(page), ['av', 'text']);
    assert.deepEqual(await commandCalls(page, 'edit_save'), []);

    await page.getByTitle('返回项目列表').click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-save').click();
    await page.waitForFunction(() => location.hash === '#/', null, { timeout: T });
    const [saved] = await commandCalls(page, 'edit_save');
    assert.deepEqual(saved.args.clips.map((c) => c.kind).sort(), ['av', 'text']);

    // Back in the editor, the clip comes from the store.
    await page.evaluate(() => (location.hash = '#/p/abc/editor'));
    await page.locator('[data-kind="text"]').waitFor({ timeout: T });
    await page.close();
  });

  it('discard leaves without storing; a saved timeline leaves without a question', async () => {
    const page = await editorWithNewText();
    await page.getByTestId('nav-shots').click();
    await page.getByTestId('unsaved-discard').click();
    await page.waitForFunction(() => location.hash.startsWith('#/p/abc/shots'), null, { timeout: T });
    assert.deepEqual(await commandCalls(page, 'edit_save'), []);

    await page.getByTestId('nav-editor').click();
    await page.locator('[data-clip="c1"]').waitFor({ timeout: T });
    assert.deepEqual(await clipKinds(page), ['av']);
    await page.getByTestId('nav-tasks').click();
    await page.waitForFunction(() => location.hash === '#/p/abc/tasks', null, { timeout: T });
    assert.equal(await question(page).count(), 0);
    await page.close();
  });

  it('the shell closing the window asks the page: unsaved work is asked about, then saved before the app ends', async () => {
    const page = await editorWithNewText();
    assert.equal(await page.evaluate(() => window.__vistoraCloseRequested()), false);
    await question(page).waitFor({ timeout: T });
    const exits = () => page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'app.exit').length);
    assert.equal(await exits(), 0);
    await page.getByTestId('unsaved-save').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'app.exit'), null, { timeout: T });
    const calls = await page.evaluate(() => window.__vistoraStandin.calls.map((c) => c.name).filter((n) => n === 'edit_save' || n === 'app.exit'));
    assert.deepEqual(calls, ['edit_save', 'app.exit']);
    // Stored, so a second close goes at once.
    await page.waitForFunction(() => window.__vistoraCloseRequested() === true, null, { timeout: T });
    await page.close();
  });

  it('a failed save keeps the user on the screen with the clip', async () => {
    const page = await editorWithNewText();
    await page.evaluate(() => window.__vistoraStandin.handle('edit_save', () => {
      throw { code: 'E_DB', detail: 'disk full' };
    }));
    // The account page, where the user signs out.
    await page.getByTitle('个人中心').click();
    await page.getByTestId('unsaved-save').click();
    await page.getByRole('status').filter({ hasText: '操作失败，请重试' }).waitFor({ timeout: T });
    assert.equal(await hashPath(page), '/p/abc/editor');
    assert.deepEqual(await clipKinds(page), ['av', 'text']);
    await page.close();
  });
});

describe('exporting the timeline', () => {
  it('stores the clips it renders, so the editor counts them as saved', async () => {
    const page = await editorWithNewText();
    await page.evaluate(() => window.__vistoraStandin.handle('edit_export', () => null));
    assert.equal(await page.getByTestId('editor-save').getAttribute('data-variant'), 'primary');
    await page.getByTestId('editor-export').click();
    await page.getByTestId('export-run').click();
    await page.getByTestId('export-done').click();
    const [stored] = await commandCalls(page, 'edit_save');
    assert.deepEqual(stored.args.clips.map((c) => c.kind).sort(), ['av', 'text']);
    assert.equal(await page.getByTestId('editor-save').getAttribute('data-variant'), 'secondary');
    // Leaving neither asks nor stores again.
    assert.equal(await page.evaluate(() => window.__vistoraCloseRequested()), true);
    await page.getByTestId('nav-episodes').click();
    await page.waitForFunction(() => location.hash === '#/p/abc/episodes', null, { timeout: T });
    assert.equal(await question(page).count(), 0);
    assert.equal((await commandCalls(page, 'edit_save')).length, 1);
    await page.close();
  });
});

describe('a timeline that did not load', () => {
  it('shows the failure with a retry, never the empty timeline, and offers no import', async () => {
    const page = await openProject('/editor', { timeline: oneClip, loadFails: 2 });
    await page.getByTestId('editor-load-failed').waitFor({ timeout: T });
    assert.equal(await page.getByTestId('editor-empty').count(), 0);
    assert.equal(await page.getByRole('button', { name: '自动导入分镜' }).isDisabled(), true);
    await page.getByTestId('editor-load-failed').getByRole('button', { name: '重试' }).click();
    await page.locator('[data-clip="c1"]').waitFor({ timeout: T });
    assert.deepEqual(await commandCalls(page, 'edit_auto_import'), []);
    await page.close();
  });

  it('a re-import asks while the stored timeline has clips, even when none are on screen', async () => {
    const page = await openProject('/editor', { timeline: oneClip });
    await page.locator('[data-clip="c1"]').click();
    await page.getByTestId('editor-toolbar').getByRole('button', { name: '删除', exact: true }).click();
    await page.getByTestId('editor-empty').waitFor({ timeout: T });
    await page.getByTestId('editor-empty').getByRole('button', { name: '自动导入分镜' }).click();
    await page.getByText('将按分镜重新导入时间线，当前编辑会被覆盖，继续？').waitFor({ timeout: T });
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    assert.deepEqual(await commandCalls(page, 'edit_auto_import'), []);
    await page.close();
  });
});

describe('a timeline being replaced', () => {
  it('takes no edits while auto-import runs, and shows that it is busy', async () => {
    const imported = { clips: [av('i1', 0, 3), av('i2', 3, 3)], tracks: [VIDEO_TRACK] };
    const page = await openProject('/editor', { timeline: oneClip, imported });
    await page.locator('[data-clip="c1"]').waitFor({ timeout: T });
    await page.getByRole('button', { name: '自动导入分镜' }).first().click();
    await page.getByRole('dialog').getByRole('button', { name: '确认' }).click();
    await page.getByTestId('editor-replacing').getByText('正在按分镜导入时间线…').waitFor({ timeout: T });
    // A click that reaches the toolbar (past the cover) changes nothing.
    await page.getByTestId('editor-toolbar').getByRole('button', { name: '文字', exact: true }).dispatchEvent('click');
    assert.deepEqual(await clipKinds(page), ['av']);
    // Leaving now loses nothing: the import replaces what is on screen.
    assert.equal(await page.evaluate(() => window.__vistoraCloseRequested()), true);
    await page.waitForFunction(() => typeof window.__finish === 'function', null, { timeout: T });
    await page.evaluate(() => window.__finish());
    await page.getByTestId('editor-replacing').waitFor({ state: 'detached', timeout: T });
    assert.deepEqual(await page.locator('[data-clip]').evaluateAll((els) => els.map((e) => e.dataset.clip)), ['i1', 'i2']);
    await page.close();
  });
});

describe('leaving an episode with unsaved script edits', () => {
  it('asks before another episode, a new episode or another screen replaces the editor', async () => {
    const page = await openProject('/episodes', { episodes: [{ script: '场1 内景' }, { title: '第二集标题' }] });
    const field = page.getByTestId('script-field');
    await field.fill('场1 内景 站台 夜\n林夏：你来了。');
    const entries = page.getByTestId('episode-entry');

    await entries.nth(1).click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.equal(await field.inputValue(), '场1 内景 站台 夜\n林夏：你来了。');
    assert.match(await page.getByTestId('editor-heading').textContent(), /第 1 集/);

    await page.getByTestId('episode-new').click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.deepEqual(await commandCalls(page, 'episode_create'), []);

    await page.getByTestId('nav-shots').click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.equal(await hashPath(page), '/p/abc/episodes');

    await entries.nth(1).click();
    await page.getByTestId('unsaved-save').click();
    await page.getByTestId('editor-heading').getByText('第 2 集').waitFor({ timeout: T });
    const [update] = await commandCalls(page, 'episode_update');
    assert.equal(update.args.id, 'e1');
    assert.equal(update.args.patch.script, '场1 内景 站台 夜\n林夏：你来了。');

    // Nothing unsaved now: another episode opens at once.
    await entries.nth(0).click();
    await page.getByTestId('editor-heading').getByText('第 1 集').waitFor({ timeout: T });
    assert.equal(await field.inputValue(), '场1 内景 站台 夜\n林夏：你来了。');
    assert.equal(await question(page).count(), 0);
    await page.close();
  });
});
