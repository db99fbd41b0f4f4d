// Projects, workbench, episodes, the script editor and the review dialog in
// Chromium, on the in-page stand-in with answers that keep state.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, hashPath, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const mediaDir = mkdtempSync(join(tmpdir(), 'vistora-page-media-'));
after(() => rmSync(mediaDir, { recursive: true, force: true }));
const open = pageSession({ mediaDir });

/**
 * A small back end living in the page: one project with episodes and assets.
 * Self-contained, because it is serialised into the page.
 */
function projectFakes(api, seed) {
  const project = {
    id: 'abc', title: seed.title ?? '夜航西站', title_en: null, genre: '悬疑', logline: '末班车上的失踪案', aspect_ratio: '9:16',
    style_prompt: null, negative_prompt: null, media_root: null, created_at: 1, updated_at: 2, archived: 0,
    episode_count: 0, asset_count: 0,
  };
  const episodes = (seed.episodes ?? []).map((e, i) => ({
    id: `e${i + 1}`, project_id: 'abc', no: i + 1, title: null, logline: null, script: null, recap: null,
    status: 'planning', shot_count: 0, ...e,
  }));
  let nextId = episodes.length + 1;
  const fail = (code) => {
    throw { code, detail: 'scripted' };
  };
  const episode = (id) => episodes.find((e) => e.id === id) ?? fail('E_NOT_FOUND');
  api.handle('project_list', () => [project]);
  api.handle('project_get', () => project);
  // `lateFrames` video draws come out empty, as when the decoder has not handed any frame over yet, and
  // the `staleFrames` after those show the video's first frame, as when it has not handed the seeked one over.
  let lateFrames = seed.lateFrames ?? 0;
  let staleFrames = seed.staleFrames ?? 0;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  const firstFrame = document.createElement('canvas');
  const firstFrameRead = !seed.staleFrames ? Promise.resolve() : new Promise((resolve) => {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.style.display = 'none';
    // The frame can reach a canvas a little after `loadeddata`: until then a draw leaves it transparent.
    const read = () => {
      firstFrame.width = video.videoWidth;
      firstFrame.height = video.videoHeight;
      const ctx = firstFrame.getContext('2d', { willReadFrequently: true });
      drawImage.call(ctx, video, 0, 0);
      if (ctx.getImageData(0, 0, 1, 1).data[3] === 0) return setTimeout(read, 20);
      video.remove();
      resolve();
    };
    video.addEventListener('loadeddata', read, { once: true });
    document.body.appendChild(video);
    video.src = `${window.__vistoraBoot.mediaBase}${seed.cover}`;
  });
  CanvasRenderingContext2D.prototype.drawImage = function (source, ...rest) {
    if (source instanceof HTMLVideoElement && lateFrames > 0) {
      lateFrames -= 1;
      return;
    }
    if (source instanceof HTMLVideoElement && staleFrames > 0) {
      staleFrames -= 1;
      return drawImage.call(this, firstFrame, ...rest);
    }
    return drawImage.call(this, source, ...rest);
  };
  api.handle('project_cover_video', async () => {
    await firstFrameRead;
    return seed.cover ?? null;
  });
  api.handle('storage_root', () => '/data/media');
  api.handle('project_package_info', () => ({ exists: !!seed.packageExists, project_id: 'abc', title: '夜航西站' }));
  api.handle('project_import_package', async (a) => {
    api.emit('package_progress', { path: a.srcFile, percent: 40, phase: 'import' });
    // The test lets the import finish once it has seen the progress.
    await new Promise((resolve) => (window.__finishImport = resolve));
    return { media_files: 3, project_id: 'abc', title: '夜航西站' };
  });
  api.handle('task_stats', () => ({ active: seed.active ?? 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
  api.handle('asset_list', () => seed.assets ?? []);
  api.handle('styles_sync', () => (seed.styles ? seed.styles : fail('E_NETWORK')));
  api.handle('styles_list', () => []);
  api.handle('project_create', (a) => (seed.createError ? fail(seed.createError) : { ...project, id: 'new1', title: a.input.title.trim() }));
  api.handle('episode_list', () => [...episodes].sort((a, b) => a.no - b.no));
  api.handle('episode_create', () => {
    const no = episodes.reduce((m, e) => Math.max(m, e.no), 0) + 1;
    const e = { id: `e${nextId++}`, project_id: 'abc', no, title: null, logline: null, script: null, recap: null, status: 'planning', shot_count: 0 };
    episodes.push(e);
    return e;
  });
  api.handle('episode_delete', (a) => {
    episodes.splice(episodes.indexOf(episode(a.id)), 1);
    return null;
  });
  api.handle('episode_update', (a) => Object.assign(episode(a.id), a.patch));
  api.handle('episode_ai_write_full', (a) => {
    const e = episode(a.episodeId);
    return { title: seed.draftTitle ?? '', logline: 'unused', recap: ' 林夏赴约后失踪 ', script: `${e.script ?? ''}\n续写` };
  });
  const shots = [];
  api.handle('episode_split_shots', (a) => {
    if (seed.splitError) fail(seed.splitError);
    const made = ['林夏走上站台', '阿哲回头'].map((action, i) => ({
      id: `s${i + 1}`, episode_id: a.episodeId, scene_no: 1, shot_no: i + 1, order_key: `a${i}`, duration_s: 5,
      action_prompt: action, dialogue: null, gen_mode: 't2v', selected_take_id: null, assets: [], take_count: 0, last_task_status: null,
    }));
    shots.push(...made);
    return made;
  });
  api.handle('shot_list', (a) => shots.filter((s) => s.episode_id === a.episodeId));
  api.handle('episode_ai_review', () => (seed.review ? seed.review : fail(seed.reviewError ?? 'E_QUOTA')));
}

const openProject = (path, seed = {}, extra = {}) =>
  open({ hash: `/p/abc${path}`, session: signedIn(), fakes: projectFakes, fakesArg: seed, ...extra });

const toastText = (page, text) => page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: T });

describe('projects screen', () => {
  it('draws a project without a cover with the gradient of its id', async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: {} });
    const cover = page.getByTestId('project-cover');
    await cover.waitFor({ timeout: T });
    const same = await cover.evaluate((el) => {
      const probe = document.createElement('div');
      probe.style.background = 'linear-gradient(180deg, hsl(234 22% 21%), hsl(274 24% 11%))';
      return probe.style.backgroundImage === el.style.backgroundImage;
    });
    assert.equal(same, true);
    assert.equal(await cover.getAttribute('data-has-cover'), 'no');
    await page.getByText('0 集 · 0 素材').waitFor({ timeout: T });
    await page.getByText('进行中').waitFor({ timeout: T });
    await page.close();
  });

  it('the custom genre field keeps 12 characters and a typed known genre selects its pill', async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: {} });
    await page.getByTestId('new-project').click();
    const custom = page.locator('input[name="genre-custom"]');
    await custom.fill('一二三四五六七八九十壹贰叁');
    assert.equal(await custom.inputValue(), '一二三四五六七八九十壹贰');
    await custom.fill('悬疑');
    await page.getByRole('button', { name: '悬疑', pressed: true }).waitFor({ timeout: T });
    assert.equal(await custom.inputValue(), '');
    await custom.fill('宫斗 ');
    assert.equal(await custom.inputValue(), '宫斗');
    assert.equal(await page.getByRole('button', { pressed: true, name: '悬疑' }).count(), 0);

    // Closing keeps the input; reopening loads the style library again.
    await page.locator('input[name="title"]').fill('夜');
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    await page.getByTestId('new-project').click();
    assert.equal(await page.locator('input[name="title"]').inputValue(), '夜');
    assert.equal(await custom.inputValue(), '宫斗');
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'styles_sync').length === 2, null, { timeout: T });
    await page.close();
  });

  it('creates with the chosen genre, aspect and style, and opens the workbench', async () => {
    const styles = [{ id: 's1', name: '水墨', prompt: 'ink wash', image_url: '' }];
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: { styles } });
    await page.getByTestId('new-project').click();
    assert.equal(await page.getByTestId('project-create').isDisabled(), true);
    await page.locator('input[name="title"]').fill('  夜  ');
    await page.getByRole('button', { name: '甜宠' }).click();
    await page.getByTestId('aspect-16:9').click();
    await page.getByRole('button', { name: '水墨' }).first().click();
    await page.getByTestId('project-create').click();
    await toastText(page, '已创建「夜」');
    const [call] = await commandCalls(page, 'project_create');
    assert.deepEqual(call.args, { input: { title: '  夜  ', genre: '甜宠', aspect_ratio: '16:9', style_prompt: 'ink wash' } });
    assert.equal(await hashPath(page), '/p/new1');
    await page.close();
  });

  it('in English the genres are English and the genre is stored as shown', async () => {
    const page = await open({ session: signedIn(), lang: 'en-US', fakes: projectFakes, fakesArg: {} });
    await page.getByRole('heading', { name: 'My Productions' }).waitFor({ timeout: T });
    await page.getByTestId('new-project').click();
    await page.locator('input[name="title"]').fill('Night Train');
    await page.getByTestId('genre-pills').getByRole('button', { name: 'Sweet Romance' }).click();
    await page.getByTestId('project-create').click();
    await toastText(page, 'Night Train');
    const [call] = await commandCalls(page, 'project_create');
    assert.equal(call.args.input.genre, 'Sweet Romance');
    await page.close();
  });

  it('a failed creation names its code and keeps the input', async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: { createError: 'E_DB' } });
    await page.getByTestId('new-project').click();
    await page.locator('input[name="title"]').fill('夜');
    await page.getByTestId('project-create').click();
    await toastText(page, '本地数据库错误');
    assert.equal(await page.locator('input[name="title"]').inputValue(), '夜');
    await page.close();
  });

  it('importing a package of a project that is not here shows its progress and needs no question', async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: {}, shell: { 'dialog.open': { ok: '/tmp/夜.vspkg' } } });
    await page.getByTestId('project-import').click();
    await page.getByTestId('package-progress').getByText('40%').waitFor({ timeout: T });
    assert.equal(await page.getByTestId('project-import').isDisabled(), true);
    await page.evaluate(() => window.__finishImport());
    await toastText(page, '已导入「夜航西站」（3 个媒体文件）');
    assert.equal(await page.getByTestId('package-progress').count(), 0);
    assert.deepEqual((await commandCalls(page)).filter((c) => c.name.includes('package')).map((c) => [c.name, c.args]), [
      ['project_package_info', { srcFile: '/tmp/夜.vspkg' }],
      ['project_import_package', { srcFile: '/tmp/夜.vspkg' }],
    ]);
    await page.close();
  });

  it('importing over a project that is here asks first, and No imports nothing', async () => {
    const page = await open({
      session: signedIn(), fakes: projectFakes, fakesArg: { packageExists: true }, shell: { 'dialog.open': { ok: '/tmp/夜.vspkg' } },
    });
    const ask = page.getByRole('dialog').filter({ hasText: '本机已有项目「夜航西站」' });
    await page.getByTestId('project-import').click();
    await ask.waitFor({ timeout: T });
    await ask.getByRole('button', { name: '取消' }).click();
    await page.getByTestId('project-import').and(page.locator(':enabled')).waitFor({ timeout: T });
    assert.deepEqual(await commandCalls(page, 'project_import_package'), []);

    await page.getByTestId('project-import').click();
    await ask.getByRole('button', { name: '确认' }).click();
    await page.waitForFunction(() => typeof window.__finishImport === 'function', null, { timeout: T });
    await page.evaluate(() => window.__finishImport());
    await toastText(page, '已导入「夜航西站」');
    assert.equal((await commandCalls(page, 'project_import_package')).length, 1);
    await page.close();
  });

  it("exporting a package asks where in the download folder, under the title's safe name", async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: { title: 'A/B: 夜?' } });
    await page.getByTestId('project-card').hover();
    await page.getByTestId('project-export').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'dialog.save'), null, { timeout: T });
    const [save] = await page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'dialog.save').map((c) => c.args));
    assert.deepEqual(save, {
      title: '导出项目包', defaultPath: '/tmp/Downloads/A_B_ 夜_.vspkg', filters: [{ name: 'Vistora Package', extensions: ['vspkg'] }],
    });
    assert.deepEqual(await commandCalls(page, 'project_export_package'), []);
    await page.close();
  });

  it('cancelling the file dialogs shows no notice and calls nothing', async () => {
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: {} });
    await page.getByTestId('project-import').click();
    await page.getByTestId('project-card').hover();
    await page.getByTestId('project-export').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.kind === 'shell').length >= 2, null, { timeout: T });
    assert.deepEqual(await commandCalls(page, 'project_import_package'), []);
    assert.deepEqual(await commandCalls(page, 'project_export_package'), []);
    assert.equal(await page.getByRole('status').count(), 0);
    await page.close();
  });
});

describe('project cover', () => {
  before(() => {
    // Five seconds of blue whose last tenth of a second is red.
    mkdirSync(join(mediaDir, 'abc'), { recursive: true });
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=blue:s=64x36:d=5:r=25',
      '-vf', "drawbox=c=red:t=fill:enable='gte(t,4.9)'", '-c:v', 'libvpx-vp9', '-crf', '40', '-b:v', '0',
      join(mediaDir, 'abc', 'take.webm')], { timeout: 60_000 });
  });

  const coverPixel = (page) =>
    page.getByTestId('project-cover').locator('img').evaluate((img) => {
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const [r, g, b, a] = ctx.getImageData(c.width / 2, c.height / 2, 1, 1).data;
      return { r, g, b, a, width: c.width, height: c.height };
    });

  it('shows the last frame of the latest take at full size, once it is decoded', async () => {
    for (const [lateFrames, staleFrames] of [[0, 0], [3, 0], [0, 3]]) {
      const fakesArg = { cover: 'abc/take.webm', lateFrames, staleFrames };
      const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg, media: true });
      await page.locator('[data-testid=project-cover][data-has-cover=yes]').waitFor({ timeout: T });
      const px = await coverPixel(page);
      assert.equal(px.width, 64);
      assert.equal(px.height, 36);
      assert.ok(px.r > 200 && px.b < 60 && px.a === 255, `expected red with ${lateFrames} late and ${staleFrames} stale frames, got ${JSON.stringify(px)}`);
      await page.close();
    }
  });

  it('keeps the gradient when the take cannot be loaded', async () => {
    // Listening from before the page opens: the answer can come before any later wait would start.
    const answered = open.context.waitForEvent('response', {
      predicate: (r) => r.url().endsWith('/media/abc/missing.webm'),
      timeout: T,
    });
    const page = await open({ session: signedIn(), fakes: projectFakes, fakesArg: { cover: 'abc/missing.webm' }, media: true });
    assert.equal((await answered).status(), 404);
    // The frame is read through a hidden video element that goes once the load has failed.
    await page.waitForFunction(() => !document.querySelector('video'), null, { timeout: T });
    assert.equal(await page.getByTestId('project-cover').getAttribute('data-has-cover'), 'no');
    await page.close();
  });
});

describe('workbench', () => {
  it('a new project reads zero on every counter without a pulsing dot', async () => {
    const page = await openProject('');
    await page.getByTestId('workbench-title').getByText('夜航西站').waitFor({ timeout: T });
    const values = await page.getByTestId('counter-value').allTextContents();
    assert.deepEqual(values, ['0', '0', '0', '0', '0', '0']);
    assert.equal(await page.getByTestId('counter-live').count(), 0);
    await page.getByText('创建剧集与剧本').waitFor({ timeout: T });
    await page.close();
  });

  it('creating an episode opens its storyboard', async () => {
    const page = await openProject('');
    await page.getByTestId('quick-episode').click();
    await page.waitForFunction(() => location.hash === '#/p/abc/shots?ep=e1', null, { timeout: T });
    await page.close();
  });
});

describe('episodes screen', () => {
  it('deleting episode 2 of 3 keeps 1 and 3, and the next new episode is 4', async () => {
    const page = await openProject('/episodes', { episodes: [{}, {}, {}] });
    const entries = page.getByTestId('episode-entry');
    await entries.nth(2).waitFor({ timeout: T });
    await entries.nth(1).hover();
    await entries.nth(1).getByTestId('episode-delete').click();
    await page.getByText('确定删除「E02」？', { exact: false }).waitFor({ timeout: T });
    await page.getByRole('dialog').getByRole('button', { name: '确认' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="episode-entry"]').length === 2, null, { timeout: T });
    assert.deepEqual(await entries.evaluateAll((els) => els.map((e) => e.dataset.episodeNo)), ['1', '3']);
    await page.getByTestId('episode-new').click();
    await page.getByTestId('editor-heading').getByText('第 4 集').waitFor({ timeout: T });
    assert.deepEqual(await entries.evaluateAll((els) => els.map((e) => e.dataset.episodeNo)), ['1', '3', '4']);
    await page.close();
  });

  it('a double click on new episode creates one episode', async () => {
    const page = await openProject('/episodes');
    const create = page.getByTestId('episode-new');
    await create.evaluate((button) => {
      button.click();
      button.click();
    });
    await page.getByTestId('editor-heading').getByText('第 1 集').waitFor({ timeout: T });
    assert.equal((await commandCalls(page, 'episode_create')).length, 1);
    assert.equal(await page.getByTestId('episode-entry').count(), 1);
    await page.close();
  });

  it('without episodes shows the empty text', async () => {
    const page = await openProject('/episodes');
    await page.getByTestId('episodes-empty').waitFor({ timeout: T });
    await page.close();
  });

  it('saving a blank script sends no status; a script with text becomes scripted', async () => {
    const page = await openProject('/episodes', { episodes: [{ status: 'done' }] });
    const field = page.getByTestId('script-field');
    await field.fill('   ');
    await page.getByTestId('episode-save').click();
    await toastText(page, '已保存');
    await field.fill('场1 内景');
    await field.press('Control+s');
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'episode_update').length === 2, null, { timeout: T });
    const calls = await commandCalls(page, 'episode_update');
    assert.deepEqual(calls[0].args.patch, { title: '', logline: '', script: '   ', recap: '' });
    assert.deepEqual(calls[1].args.patch, { title: '', logline: '', script: '场1 内景', recap: '', status: 'scripted' });
    await page.close();
  });
});

describe('AI whole-episode dialog', () => {
  it('stores typed edits before writing, sends the recap, keeps the title when the answer has none and stores the new recap with the script', async () => {
    const page = await openProject('/episodes', { episodes: [{ title: '雨夜', logline: '旧梗概', script: '场1 外景' }] });
    const field = page.getByTestId('script-field');
    await field.fill('场1 外景\n林夏：你来了');
    await page.getByTestId('episode-ai-write').click();
    const dialog = page.getByTestId('ai-episode-dialog');
    assert.equal(await dialog.locator('textarea[name="ai-logline"]').inputValue(), '旧梗概');
    await dialog.locator('textarea[name="prev-recap"]').fill('  上集林夏离家  ');
    await dialog.locator('textarea[name="ai-logline"]').fill('新梗概');
    await page.getByTestId('ai-generate').click();
    await toastText(page, '已生成标题与剧本');
    assert.equal(await field.inputValue(), '场1 外景\n林夏：你来了\n续写');
    assert.equal(await page.locator('input[name="episode-title"]').inputValue(), '雨夜');
    const updates = (await commandCalls(page, 'episode_update')).map((c) => c.args.patch);
    assert.deepEqual(updates, [
      { title: '雨夜', logline: '新梗概', script: '场1 外景\n林夏：你来了', recap: '' },
      { title: '雨夜', logline: '新梗概', script: '场1 外景\n林夏：你来了\n续写', recap: '林夏赴约后失踪', status: 'scripted' },
    ]);
    const [write] = await commandCalls(page, 'episode_ai_write_full');
    assert.equal(write.args.instruction, '前情提要参考:\n上集林夏离家');
    assert.equal(await page.getByTestId('ai-episode-dialog').count(), 0);
    await page.close();
  });

  it('generating without a recap sends no instruction', async () => {
    const page = await openProject('/episodes', { episodes: [{}], draftTitle: '  新标题 ' });
    await page.getByTestId('episode-ai-write').click();
    await page.getByTestId('ai-generate').click();
    await page.getByTestId('editor-heading').getByText('第 1 集 · 新标题').waitFor({ timeout: T });
    const [write] = await commandCalls(page, 'episode_ai_write_full');
    assert.deepEqual(write.args, { episodeId: 'e1' });
    await page.close();
  });
});

describe('split into shots', () => {
  it('asks, stores the typed texts, splits and lands on the storyboard with the new shots', async () => {
    const page = await openProject('/episodes', { episodes: [{ title: '雨夜', script: 'old' }] });
    await page.getByTestId('script-field').fill('场1 外景\n林夏走上站台');
    await page.getByTestId('episode-split').click();
    await page.getByRole('dialog').getByText('按场次与动作拆成多个镜头', { exact: false }).waitFor({ timeout: T });
    await page.getByRole('dialog').getByRole('button', { name: '确认' }).click();
    await toastText(page, '已拆出 2 个分镜');
    await page.waitForFunction(() => location.hash === '#/p/abc/shots?ep=e1', null, { timeout: T });
    await page.getByTestId('shots-count').getByText('2 镜 · 预计全集 10s').waitFor({ timeout: T });
    const entries = await page.getByTestId('shot-entry').allTextContents();
    assert.equal(entries.length, 2);
    assert.match(entries[0], /C01.*5s · S01.*未生成.*林夏走上站台/);
    const [update] = await commandCalls(page, 'episode_update');
    assert.deepEqual(update.args.patch, { title: '雨夜', logline: '', script: '场1 外景\n林夏走上站台' });
    await page.close();
  });

  it('a failed split keeps the editor, with the typed texts stored', async () => {
    const page = await openProject('/episodes', { episodes: [{ script: 'old' }], splitError: 'E_LLM_FORMAT' });
    await page.getByTestId('script-field').fill('new text');
    await page.getByTestId('episode-split').click();
    await page.getByRole('dialog').getByRole('button', { name: '确认' }).click();
    await toastText(page, 'AI 生成失败，请重试');
    assert.equal(await hashPath(page), '/p/abc/episodes');
    assert.equal(await page.getByTestId('script-field').inputValue(), 'new text');
    assert.equal(await page.getByTestId('episode-save').getAttribute('data-variant'), 'secondary');
    await page.close();
  });
});

describe('script editor', () => {
  const marks = (page) =>
    page.getByTestId('script-highlight').evaluate((pre) => [...pre.querySelectorAll('[data-mark]')].map((s) => `${s.dataset.mark}:${s.textContent}`));

  it('marks headings, speakers and character names, and shows markup as text', async () => {
    const assets = [{ id: 'a1', kind: 'character', name: '林夏', name_en: 'X' }];
    const script = '场1 内景·站台·夜\n林夏：林夏来了\n他看见林夏\n<img src=x onerror="window.__owned=1">';
    const page = await openProject('/episodes', { episodes: [{ script }], assets });
    await page.getByTestId('script-highlight').getByText('<img src=x', { exact: false }).waitFor({ timeout: T });
    assert.deepEqual(await marks(page), ['heading:场1 内景·站台·夜', 'speaker:林夏', 'name:林夏', 'name:林夏']);
    assert.equal(await page.getByTestId('script-highlight').locator('img').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.getByTestId('script-editor').locator('[aria-hidden] >> text=4').count(), 1);
    await page.close();
  });

  it('inserts a name at the cursor over the selection, undone in one step', async () => {
    const assets = [{ id: 'a1', kind: 'character', name: '林夏', name_en: null }];
    const page = await openProject('/episodes', { episodes: [{ script: 'ab XX cd' }], assets });
    const field = page.getByTestId('script-field');
    await field.waitFor({ timeout: T });
    await field.evaluate((f) => f.setSelectionRange(3, 5));
    await page.getByTestId('asset-bar').getByRole('button', { name: '林夏' }).click();
    assert.equal(await field.inputValue(), 'ab 林夏 cd');
    await field.press('Control+z');
    assert.equal(await field.inputValue(), 'ab XX cd');
    await page.close();
  });

  it('keeps 300 undo steps of 301 and merges typing within 350 ms', async () => {
    const page = await openProject('/episodes', { episodes: [{}] });
    let now = Date.parse('2026-01-01T00:00:00Z');
    await page.clock.setFixedTime(now);
    const field = page.getByTestId('script-field');
    await field.waitFor({ timeout: T });
    await field.focus();
    for (let i = 0; i < 301; i++) {
      now += 1000;
      await page.clock.setFixedTime(now);
      await page.keyboard.type('a');
    }
    assert.equal((await field.inputValue()).length, 301);
    for (let i = 0; i < 301; i++) await page.keyboard.press('Control+z');
    assert.equal(await field.inputValue(), 'a');
    await page.keyboard.press('Control+y');
    assert.equal(await field.inputValue(), 'aa');

    // Three quick letters are one step; a letter 400 ms later is the next one.
    await field.fill('');
    now += 1000;
    await page.clock.setFixedTime(now);
    await page.keyboard.type('xyz');
    await page.keyboard.press('Control+z');
    assert.equal(await field.inputValue(), '');
    now += 1000;
    await page.clock.setFixedTime(now);
    await page.keyboard.type('p');
    now += 400;
    await page.clock.setFixedTime(now);
    await page.keyboard.type('q');
    await page.keyboard.press('Control+z');
    assert.equal(await field.inputValue(), 'p');
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await field.inputValue(), 'pq');
    await page.close();
  });
});

describe('review dialog', () => {
  const issue = (severity, title) => ({ category: '人物', severity, title, detail: '细节', suggestion: '建议' });

  async function openReview(seed, typed) {
    const page = await openProject('/episodes', { episodes: [{ script: 'stored script' }], ...seed });
    const field = page.getByTestId('script-field');
    await field.waitFor({ timeout: T });
    if (typed !== undefined) await field.fill(typed);
    await page.getByTestId('episode-review').click();
    return page;
  }

  it('stores typed edits before reviewing, and Apply puts the revision into the editor unsaved', async () => {
    const review = { summary: '总体不错', issues: [issue('high', '动机不足')], revised: 'revised script' };
    const page = await openReview({ review }, 'typed but unsaved');
    await page.getByTestId('review-apply').click();
    await toastText(page, '已采纳修订，请检查并保存');
    assert.equal(await page.getByTestId('script-field').inputValue(), 'revised script');
    const names = (await commandCalls(page)).map((c) => c.name).filter((n) => n.startsWith('episode_'));
    assert.deepEqual(names.filter((n) => n !== 'episode_list'), ['episode_update', 'episode_ai_review']);
    const [update] = await commandCalls(page, 'episode_update');
    assert.equal(update.args.patch.script, 'typed but unsaved');
    assert.equal(await page.getByTestId('episode-save').getAttribute('data-variant'), 'primary');
    await page.close();
  });

  for (const [name, review, applyShown] of [
    ['issues but a blank revision: no Apply', { summary: '', issues: [issue('low', 't')], revised: '  ' }, false],
    ['a revision without issues: the ok box and no Apply', { summary: '', issues: [], revised: 'x' }, false],
  ]) {
    it(name, async () => {
      const page = await openReview({ review });
      await page.getByTestId('review-ignore').waitFor({ timeout: T });
      await page.waitForFunction(() => !document.body.textContent.includes('监理审核中'), null, { timeout: T });
      assert.equal(await page.getByTestId('review-apply').count(), applyShown ? 1 : 0);
      if (review.issues.length === 0) await page.getByText('未发现明显问题').waitFor({ timeout: T });
      await page.close();
    });
  }

  it('an unknown severity is drawn as low, and model text stays text', async () => {
    const markup = '<img src=x onerror="window.__owned=1">';
    const review = { summary: markup, issues: [issue('critical', '未知等级'), { ...issue('high', markup), suggestion: markup }], revised: 'x' };
    const page = await openReview({ review });
    await page.getByTestId('review-issues').waitFor({ timeout: T });
    const colors = await page.locator('[data-severity-color]').evaluateAll((els) => els.map((e) => e.dataset.severityColor));
    assert.deepEqual(colors, ['#4d9bf5', '#f0616d']);
    assert.equal(await page.getByTestId('review-dialog').getByText(markup).count(), 3);
    assert.equal(await page.getByTestId('review-dialog').locator('img').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    await page.close();
  });

  it('a failed review shows the daily limit for E_QUOTA and the generic text in the dialog', async () => {
    const page = await openReview({ reviewError: 'E_QUOTA' });
    await toastText(page, '今日 AI 文本次数已用完');
    await page.getByTestId('review-dialog').getByText('操作失败，请重试').waitFor({ timeout: T });
    assert.equal((await commandCalls(page, 'episode_ai_review')).length, 1);
    await page.close();
  });
});
