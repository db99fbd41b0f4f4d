// One press, one request: buttons that ask the shell for a file or folder
// first, under a real mouse double click while the dialog takes its time,
// and paid or creating buttons clicked twice before the page can redraw them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

/**
 * One project with an episode, a shot with a take, a character, a voice and a
 * timeline with one clip, answering every command at once. The shell's file,
 * save and folder dialogs answer `seed.pick` after 300 ms, as a person choosing
 * would; `window.__openDialogs()` counts those still open. Self-contained,
 * since it is serialised into the page.
 */
function appFakes(api, seed) {
  let openDialogs = 0;
  window.__openDialogs = () => openDialogs;
  for (const op of ['dialog.open', 'dialog.save', 'dialog.folder']) {
    api.handleShell(op, () => {
      openDialogs += 1;
      return new Promise((resolve) =>
        setTimeout(() => {
          openDialogs -= 1;
          resolve(seed.pick ?? null);
        }, 300),
      );
    });
  }
  const project = {
    id: 'abc', title: '夜航西站', title_en: null, genre: '悬疑', logline: '末班车上的失踪案', aspect_ratio: '16:9', style_prompt: null,
    negative_prompt: null, media_root: null, created_at: 1, updated_at: 2, archived: 0, episode_count: 1, asset_count: 1,
  };
  const episode = { id: 'e1', project_id: 'abc', no: 1, title: '雨夜', logline: '旧梗概', script: '场1 外景', recap: null, status: 'scripted', shot_count: 1 };
  const character = {
    id: 'c1', project_id: 'abc', kind: 'character', name: '林夏', name_en: null, head_version: 1, extra: '{"gender":"女"}', created_at: 1,
    updated_at: 1, desc_prompt: '短发，风衣', persona_prompt: null, ref_images: '[]', variant: null, ref_count: 0,
  };
  const shot = {
    id: 's1', episode_id: 'e1', scene_no: 1, shot_no: 1, order_key: '1', duration_s: 5, action_prompt: '林夏回头', dialogue: null,
    gen_mode: 't2v', selected_take_id: null, assets: [], take_count: 1, last_task_status: null,
  };
  const clip = {
    id: 'k1', take_id: '', file_path: 'abc/a.mp4', src_duration: 2, track: 0, start_s: 0, in_s: 0, out_s: 2, transition: 'none',
    transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5,
  };
  const timeline = { clips: [clip], tracks: [{ idx: 0, kind: 'video', locked: 0, muted: 0 }] };
  const picture = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 40;
    canvas.height = 30;
    canvas.getContext('2d').fillRect(0, 0, 40, 30);
    return canvas.toDataURL('image/png').split(',')[1];
  };
  const answers = {
    auth_status: () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: 'pro', credits: 100000 }),
    task_stats: () => ({ active: 0, today_succeeded: 0, failed: 1, total: 1 }),
    task_count: () => 1,
    task_list: () => [{
      id: 't1', kind: 'video', target_type: 'shot', target_id: 'shot-00000001', provider: 'jimeng', provider_task_id: null, status: 'failed',
      error_code: 'E_NETWORK', error_msg: null, cost_credits: null, billing_mode: 'byok', created_at: 1_700_000_000_000, updated_at: 1,
    }],
    task_retry: () => null,
    storage_root: () => '/data/media',
    project_list: () => [project],
    project_get: () => project,
    project_cover_video: () => null,
    project_export_package: () => ({ media_files: 2 }),
    project_package_info: () => ({ exists: false, project_id: 'xyz', title: '别的项目' }),
    project_import_package: () => ({ media_files: 2, project_id: 'xyz', title: '别的项目' }),
    styles_sync: () => [],
    ai_suggest_project: () => [{ logline: '更好的梗概' }],
    project_create: (a) => ({ ...project, id: 'new1', title: a.input.title.trim() }),
    episode_list: () => [episode],
    episode_create: () => ({ ...episode, id: 'e2', no: 2 }),
    episode_update: (a) => Object.assign(episode, a.patch),
    episode_ai_prev_recap: () => '上集林夏离家',
    episode_ai_write_full: () => ({ title: '雨夜', logline: '新梗概', recap: '林夏失踪', script: '场1 外景\n续写' }),
    asset_list: (a) => (!a.kind || a.kind === 'character' ? [character] : []),
    asset_get: () => ({ ...character, versions: [] }),
    asset_update: () => ({ ...character, head_version: 2 }),
    asset_create: (a) => ({ ...character, id: 'v9', kind: a.input.kind, name: a.input.name }),
    asset_ai_suggest: () => ({ desc_prompt: '长发，雨衣', persona_prompt: '' }),
    asset_add_ref_image_data: () => ({ ...character, ref_images: '[{"path":"abc/refs/0.png","view":null,"primary":true}]' }),
    asset_gen_images: () => ({ task_id: 'g1' }),
    gen_task_result: () => ({ status: 'running', error_code: null, takes: [] }),
    gen_library_list: () => [],
    upload_image_cloud: () => 'abc/uploads/up.png',
    read_local_image: picture,
    ai_estimate: () => ({ credits: 10, balance: 100000, sufficient: true }),
    voice_list: () => ({ cloned: [], presets: [{ id: 'v1', name: '温柔女声', gender: 'female', tag: '旁白' }] }),
    voice_tts: () => ({ path: 'abc/tts/1.mp3' }),
    shot_list: () => [shot],
    take_list: () => [{ id: 'k1', shot_id: 's1', task_id: 't', file_path: 'abc/takes/k1.mp4' }],
    settings_get: () => ({ model_video: '' }),
    ai_models: () => ({ video: [] }),
    shot_compose_prompt: () => ({ text: 'p', segments: [], ref_images: [], ref_limit: 4, truncated: [] }),
    save_take_file: () => null,
    edit_get: () => timeline,
    edit_save: () => null,
    edit_import_media: () => ({ file_path: 'abc/imports/new.mp4', duration: 3 }),
    edit_gen_subtitles_asr: () => timeline,
    edit_export: () => null,
    export_takes: () => ({ exported: 1, skipped: 0 }),
    ai_usage_summary: () => ({ total_calls: 0, total_credits: 0 }),
    orders_list: () => ({ items: [] }),
    order_create_credits: (a) => ({ order_id: 'o1', status: 'pending', credits: a.credits, amount_cents: a.credits, payment: { code_url: 'weixin://wxpay/o1' } }),
    order_get: () => ({ order_id: 'o1', status: 'pending', credits: 1000, amount_cents: 1000 }),
  };
  for (const [name, answer] of Object.entries(answers)) api.handle(name, answer);
}

const openAt = (hash, pick) => open({ hash, session: signedIn(), fakes: appFakes, fakesArg: { pick } });

const button = (scope, name) => scope.getByRole('button', { name });

/** The editor of the stored character. */
async function assetEditor(page) {
  await page.getByTestId('asset-card').click();
  return page.getByTestId('asset-editor');
}

/** The timeline editor, once its stored timeline is on screen. */
async function timelineEditor(page) {
  await page.locator('[data-clip="k1"]').waitFor({ timeout: T });
  return page;
}

const dialogCount = (page) =>
  page.evaluate(() => window.__vistoraStandin.calls.filter((c) => /^dialog\.(open|save|folder)$/.test(c.name)).length);

/** Lets every answer already on its way run to its end: the fakes answer in microtasks. */
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('a real double click on a button that asks for a file first sends one request', () => {
  // [what, route, what the dialog answers, the button (found on the page), the command it sends]
  const cases = [
    ['the timeline\'s video upload', '/p/abc/editor', '/home/ann/in.mp4', async (p) => button(await timelineEditor(p), '上传视频'), 'edit_import_media'],
    ['the timeline\'s background music', '/p/abc/editor', '/home/ann/in.mp3', async (p) => button(await timelineEditor(p), '背景音乐'), 'edit_import_media'],
    ['the asset editor\'s avatar upload', '/p/abc/assets', '/home/ann/face.png', async (p) => button(await assetEditor(p), '上传头像'), 'upload_image_cloud'],
    ['the image set\'s reference upload', '/p/abc/assets', '/home/ann/ref.png', async (p) => {
      await (await assetEditor(p)).getByTestId('ai-image-set').click();
      const set = p.getByRole('dialog').filter({ has: p.getByTestId('image-set-dialog') });
      await button(set, '参考图生成').click();
      return button(set, '上传参考图');
    }, 'upload_image_cloud'],
    ['a project\'s package export', '/', '/home/ann/夜航西站.vspkg', async (p) => p.getByTestId('project-export'), 'project_export_package'],
    ['the timeline\'s take export', '/p/abc/editor', '/home/ann/out', async (p) => {
      await button(await timelineEditor(p), '导出素材').click();
      return button(p, '导出选用条');
    }, 'export_takes'],
    ['the export dialog\'s folder choice', '/p/abc/editor', '/home/ann/out', async (p) => {
      await (await timelineEditor(p)).getByTestId('editor-export').click();
      return button(p.getByTestId('export-dialog'), '选择');
    }, null],
    ['a shot card\'s take download', '/p/abc/shots?ep=e1', '/home/ann/C01_take1.mp4', async (p) => p.getByTestId('take-save'), 'save_take_file'],
    ['the image editor\'s file choice', '/p/abc/assets', '/home/ann/ref.png', async (p) => {
      await button(await assetEditor(p), '点击上传主图').click();
      return p.getByTestId('image-drop-area');
    }, 'read_local_image'],
  ];
  for (const [what, hash, pick, find, command] of cases) {
    it(what, async () => {
      const page = await openAt(hash, pick);
      const target = await find(page);
      await target.dblclick({ timeout: T });
      await page.waitForFunction(
        (name) => window.__openDialogs() === 0 && (!name || window.__vistoraStandin.calls.some((c) => c.name === name)),
        command,
        { timeout: T },
      );
      await settle(page);
      assert.equal(await dialogCount(page), 1, 'dialogs opened');
      if (command) assert.equal((await commandCalls(page, command)).length, 1, `${command} requests`);
      await page.close();
    });
  }
});

describe('two clicks before the page redraws a paid or creating button send one request', () => {
  // [what, route, the button (found on the page), the command it sends, what a file dialog answers]
  const voiceCard = (p) => p.getByTestId('asset-tab-voice').click().then(() => p.getByTestId('voice-card'));
  const aiEpisode = async (p) => {
    await p.getByTestId('episode-ai-write').click();
    return p.getByTestId('ai-episode-dialog');
  };
  const newProject = async (p) => {
    await p.getByTestId('new-project').click();
    const dialog = p.getByTestId('new-project-dialog');
    await dialog.locator('input[name=title]').fill('雾港');
    await dialog.locator('textarea[name=logline]').fill('港口的雾夜');
    return p;
  };
  const cases = [
    ['binding a voice as an asset', '/p/abc/assets', async (p) => button(await voiceCard(p), '绑定到音色素材'), 'voice_tts'],
    ['hearing a voice on the voices tab', '/p/abc/assets', async (p) => button(await voiceCard(p), '试听'), 'voice_tts'],
    ['hearing a voice in the asset editor', '/p/abc/assets', async (p) => (await assetEditor(p)).getByTestId('voice-picker').getByTitle('试听'), 'voice_tts'],
    ['writing the recap', '/p/abc/episodes', async (p) => button(await aiEpisode(p), '自动生成前情'), 'episode_ai_prev_recap'],
    ['writing the whole episode', '/p/abc/episodes', async (p) => (await aiEpisode(p)).page().getByTestId('ai-generate'), 'episode_ai_write_full'],
    ['the asset editor\'s AI description', '/p/abc/assets', async (p) => button(await assetEditor(p), 'AI 生成描述'), 'asset_ai_suggest'],
    ['the asset editor\'s save', '/p/abc/assets', async (p) => (await assetEditor(p)).page().getByTestId('asset-save'), 'asset_update'],
    ['subtitles by speech recognition', '/p/abc/editor', async (p) => {
      await button(await timelineEditor(p), '一键字幕').click();
      return button(p, 'AI 语音识别');
    }, 'edit_gen_subtitles_asr'],
    ['the timeline\'s video export', '/p/abc/editor', async (p) => {
      await (await timelineEditor(p)).getByTestId('editor-export').click();
      await p.getByTestId('export-folder').getByText('/tmp/Downloads').waitFor({ timeout: T });
      return p.getByTestId('export-run');
    }, 'edit_export'],
    ['refining a new project\'s logline', '/', async (p) => (await newProject(p)).getByTestId('logline-refine'), 'ai_suggest_project'],
    ['creating a project', '/', async (p) => (await newProject(p)).getByTestId('project-create'), 'project_create'],
    ['the workbench\'s new episode tile', '/p/abc', async (p) => p.getByTestId('quick-episode'), 'episode_create'],
    ['buying a credit pack', '/settings', async (p) => p.locator('[data-pack="1000"]'), 'order_create_credits'],
    ['retrying a failed task', '/p/abc/tasks', async (p) => p.locator('[data-task=t1] [data-action=retry]'), 'task_retry'],
    ['the package import, which asks for the file first', '/', async (p) => p.getByTestId('project-import'), 'project_import_package', '/home/ann/other.vspkg'],
    ['the image editor\'s upload', '/p/abc/assets', async (p) => {
      await button(await assetEditor(p), '点击上传主图').click();
      await p.getByTestId('image-drop-area').click();
      await p.locator('.reactEasyCrop_Image').waitFor({ timeout: T });
      return p.getByTestId('image-apply');
    }, 'asset_add_ref_image_data', '/home/ann/ref.png'],
  ];
  for (const [what, hash, find, command, pick = null] of cases) {
    it(what, async () => {
      const page = await openAt(hash, pick);
      const target = await find(page);
      await target.waitFor({ timeout: T });
      await page.waitForFunction((el) => !el.disabled, await target.elementHandle(), { timeout: T });
      await target.evaluate((el) => {
        el.click();
        el.click();
      });
      await page.waitForFunction(
        (name) => window.__openDialogs() === 0 && window.__vistoraStandin.calls.some((c) => c.name === name),
        command,
        { timeout: T },
      );
      await settle(page);
      assert.equal((await commandCalls(page, command)).length, 1, `${command} requests`);
      await page.close();
    });
  }
});
