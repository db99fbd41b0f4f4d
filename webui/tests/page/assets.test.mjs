// The asset wizard, the image editor, voices and the workbench's quick
// actions in Chromium, on the in-page stand-in with answers that keep state.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, hashPath, pageSession, signedIn } from './harness.mjs';
import { weightedChannelsModel } from './onnx_model.mjs';

const T = 10_000; // upper bound for every wait
const MODEL_T = 30_000; // the background-removal runtime compiles its WebAssembly first

const open = pageSession();

/**
 * One project with a stored asset list (`seed.assets`, kept as the back end
 * keeps them). `asset_create` answers only once the test calls
 * `__answerCreate()`, so clicks can land while it runs; so do the set's view
 * requests of `asset_gen_images` while `__holdViews` is set, until
 * `__answerViews()`. A local or fetched picture reads as a 1000×600 PNG: red
 * on its left 200 pixels, green in the middle 600, blue on its right 200.
 */
function assetFakes(api, seed) {
  const assets = seed?.assets ?? [];
  const fail = (code) => {
    throw { code, detail: 'scripted' };
  };
  const asset = (id) => assets.find((a) => a.id === id) ?? fail('E_NOT_FOUND');
  const refsOf = (a) => JSON.parse(a.ref_images);
  const setRefs = (a, refs) => {
    a.ref_images = JSON.stringify(refs);
    a.ref_count = refs.length;
    a.head_version += 1;
    return a;
  };
  api.handle('asset_get', (a) => ({ ...asset(a.id), versions: [] }));
  api.handle('asset_remove_ref_image', (a) => setRefs(asset(a.assetId), refsOf(asset(a.assetId)).filter((r) => r.path !== a.path)));
  api.handle('asset_add_ref_image_data', (a) => {
    if (seed?.addFails) fail('E_NETWORK');
    const refs = refsOf(asset(a.assetId));
    return setRefs(asset(a.assetId), [...refs, { path: `abc/refs/new${refs.length}.png`, view: null, primary: false }]);
  });
  api.handle('asset_upload_ref_image', (a) => {
    const refs = refsOf(asset(a.assetId));
    return setRefs(asset(a.assetId), [...refs, { path: `abc/refs/up${refs.length}.png`, view: null, primary: false }]);
  });
  // As the back end: a reference list that is not an array is refused and changes nothing.
  api.handle('asset_update', (a) => {
    if ('ref_images' in a.patch && !Array.isArray(a.patch.ref_images)) throw { code: 'E_PARAM', detail: 'ref_images must be an array' };
    return a.patch.ref_images ? setRefs(asset(a.id), a.patch.ref_images) : Object.assign(asset(a.id), a.patch);
  });
  const heldViews = [];
  window.__answerViews = () => heldViews.splice(0).forEach((answer) => answer());
  let tasks = 0;
  api.handle('asset_gen_images', (a) => {
    const task = { task_id: `t${++tasks}` };
    return a.refUrls && window.__holdViews ? new Promise((resolve) => heldViews.push(() => resolve(task))) : task;
  });
  api.handle('gen_task_result', (a) => ({ status: 'succeeded', error_code: null, takes: [{ id: `take-${a.taskId}`, file_path: `abc/gen/${a.taskId}.png` }] }));
  api.handle('voice_clone', () => null);
  api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', episode_count: 0, asset_count: assets.length }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('storage_root', () => '/data/media');
  api.handle('episode_list', () => []);
  api.handle('asset_list', (a) => assets.filter((x) => !a.kind || x.kind === a.kind));
  api.handle('gen_library_list', () => []);
  api.handle('ai_estimate', () => ({ credits: 10, balance: 100, sufficient: true }));
  api.handle('voice_list', () => ({ cloned: [], presets: [{ id: 'v1', name: '温柔女声', gender: 'female', tag: '旁白' }] }));
  api.handle(
    'asset_create',
    (a) =>
      new Promise((resolve) => {
        window.__answerCreate = () => {
          const asset = {
            id: `a${assets.length + 1}`, project_id: 'abc', kind: a.input.kind, name: a.input.name.trim(), name_en: null, head_version: 1,
            extra: null, created_at: 1, updated_at: 1, desc_prompt: a.input.desc_prompt, persona_prompt: null, ref_images: '[]', variant: null,
            ref_count: 0,
          };
          assets.push(asset);
          resolve(asset);
        };
      }),
  );
  const picture = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 1000;
    canvas.height = 600;
    const g = canvas.getContext('2d');
    [['#ff0000', 0, 200], ['#00ff00', 200, 600], ['#0000ff', 800, 200]].forEach(([colour, x, w]) => {
      g.fillStyle = colour;
      g.fillRect(x, 0, w, 600);
    });
    return canvas.toDataURL('image/png').split(',')[1];
  };
  api.handle('read_local_image', picture);
  api.handle('fetch_image_data', picture);
}

const openAssets = (hash = '/p/abc/assets', seed = {}, extra = {}) =>
  open({ hash, session: signedIn(), fakes: assetFakes, fakesArg: seed, ...extra });

/** A stored prop with `refs` reference pictures. */
const prop = (refs = 0) => ({
  id: 'p1', project_id: 'abc', kind: 'prop', name: '信封', name_en: null, head_version: 1, extra: null, created_at: 1, updated_at: 1,
  desc_prompt: '牛皮纸信封', persona_prompt: null, variant: null, ref_count: refs,
  ref_images: JSON.stringify(Array.from({ length: refs }, (_, i) => ({ path: `abc/refs/${i}.png`, sha256: `h${i}`, view: null, primary: i === 0 }))),
});

/** The editor of the stored prop. */
async function openPropEditor(seed, extra) {
  const page = await openAssets('/p/abc/assets', { assets: [prop(seed.refs)], ...seed }, extra);
  await page.getByTestId('asset-tab-prop').click();
  await page.getByTestId('asset-card').click();
  await page.getByTestId('ref-manager').waitFor({ timeout: T });
  return page;
}

/** The AI image-set dialog of the stored prop, with its base picture made and picked. */
async function openImageSet(page) {
  await page.getByTestId('ai-image-set').click();
  await page.getByTestId('gen-base').click();
  await page.getByTestId('gen-take').first().click();
  return page.getByRole('dialog').filter({ has: page.getByTestId('image-set-dialog') });
}

/** Two clicks that both land before the page can draw the button busy. */
const doubleClick = (locator) =>
  locator.evaluate((button) => {
    button.click();
    button.click();
  });

const genCalls = async (page) => (await commandCalls(page, 'asset_gen_images')).map((c) => c.args);

/** Lets every answer already given run to its end: all of it happens in microtasks before the next task. */
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const toastText = (page, text) => page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: T });
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__vistoraStandin.emit(e, p), [event, payload]);

/** PNG signature, size and RGBA samples at `points` of the picture an <img> locator shows. */
const pictureSamples = (img, points) =>
  img.evaluate(async (el, pts) => {
    const bytes = atob(el.src.split(',')[1]).slice(0, 8);
    await el.decode();
    const canvas = document.createElement('canvas');
    canvas.width = el.naturalWidth;
    canvas.height = el.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(el, 0, 0);
    const samples = pts.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data));
    return { signature: [...bytes].map((c) => c.charCodeAt(0)), size: [canvas.width, canvas.height], samples };
  }, points);

/** Walks a scene wizard up to its last step before creation. */
async function sceneWizardToImages(page) {
  await page.getByTestId('asset-tab-scene').click();
  await page.getByTestId('asset-new').click();
  await page.locator('input[name=wizard-name]').fill('  西站站台  ');
  await page.getByTestId('wizard-next').click();
  await page.getByTestId('wizard-look').waitFor({ timeout: T });
  await page.getByTestId('wizard-next').click();
  await page.getByTestId('wizard-images').waitFor({ timeout: T });
}

describe('asset wizard', () => {
  it('a double click on create sends one asset_create', async () => {
    const page = await openAssets();
    await sceneWizardToImages(page);
    const create = page.getByTestId('wizard-next');
    assert.equal(await create.textContent(), '创建');
    // A double click whose two clicks both land before the page can redraw the button.
    await create.evaluate((button) => {
      button.click();
      button.click();
      button.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }));
    });
    await page.waitForFunction(() => typeof window.__answerCreate === 'function', null, { timeout: T });
    await page.evaluate(() => window.__answerCreate());
    await page.getByTestId('wizard-created').getByText('「西站站台」已创建').waitFor({ timeout: T });
    const sent = await commandCalls(page, 'asset_create');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].args.input.kind, 'scene');
    await page.close();
  });
});

describe('image editor', () => {
  it('lights the drop area while files hover, ignores a dropped text file and loads an upper-case JPG', async () => {
    const page = await openAssets();
    await sceneWizardToImages(page);
    await page.getByTestId('wizard-add-picture').click();
    const area = page.getByTestId('image-drop-area');
    await area.waitFor({ timeout: T });
    assert.equal(await area.getAttribute('data-drag-over'), 'false');
    await emit(page, 'file_drag', { phase: 'enter' });
    await page.locator('[data-testid=image-drop-area][data-drag-over=true]').waitFor({ timeout: T });
    await emit(page, 'file_drag', { phase: 'leave' });
    await page.locator('[data-testid=image-drop-area][data-drag-over=false]').waitFor({ timeout: T });

    await emit(page, 'file_drag', { phase: 'enter' });
    await emit(page, 'file_drop', { paths: ['/home/ann/notes.txt'], x: 5, y: 5 });
    await page.locator('[data-testid=image-drop-area][data-drag-over=false]').waitFor({ timeout: T });
    await emit(page, 'file_drop', { paths: ['/home/ann/STILL.JPG', '/home/ann/other.png'], x: 5, y: 5 });
    await page.locator('.reactEasyCrop_Image').waitFor({ timeout: T });
    assert.deepEqual((await commandCalls(page, 'read_local_image')).map((c) => c.args), [{ path: '/home/ann/STILL.JPG' }]);
    await page.close();
  });

  it('hands back a 1000×600 picture at 1:1 as the centred 600×600 PNG', async () => {
    const page = await openAssets();
    await sceneWizardToImages(page);
    await page.getByTestId('wizard-add-picture').click();
    await emit(page, 'file_drop', { paths: ['/home/ann/wide.png'], x: 5, y: 5 });
    await page.locator('.reactEasyCrop_CropArea').waitFor({ timeout: T });
    await page.getByTestId('image-apply').click();
    const preview = page.getByTestId('wizard-picture').locator('img');
    await preview.waitFor({ timeout: T });
    const out = await pictureSamples(preview, [[0, 0], [599, 0], [0, 599], [599, 599], [300, 300]]);
    assert.deepEqual(out.signature, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.deepEqual(out.size, [600, 600]);
    // Every corner comes from the green middle: the crop starts 200 pixels in.
    for (const [r, g, b] of out.samples) assert.ok(g > 200 && r < 60 && b < 60, `pixel ${[r, g, b]} is not from the middle`);
    await page.close();
  });
});

// The background-removal runtime of the built bundle runs a one-layer network
// made here whose mask is the red channel, so on the 1000×600 picture only the
// red strip on the left stays.
describe('background removal', () => {
  const redMask = weightedChannelsModel([1, 0, 0], 320);
  const picked = [[100, 300], [20, 20], [500, 300], [900, 300], [990, 590]];

  /** The image editor on the scene wizard's picture; `model` answers the model's address. */
  async function editorWithPicture(model) {
    const page = await openAssets();
    const outside = [];
    page.on('request', (r) => {
      if (!/^(data|blob):/.test(r.url()) && !r.url().startsWith(open.origin)) outside.push(r.url());
    });
    await page.route('**/*.onnx', model);
    await sceneWizardToImages(page);
    await page.getByTestId('wizard-add-picture').click();
    await emit(page, 'file_drop', { paths: ['/home/ann/wide.png'], x: 5, y: 5 });
    await page.locator('.reactEasyCrop_Image').waitFor({ timeout: T });
    return { page, outside };
  }

  const cutOut = async (page, notice) => {
    await page.getByTestId('image-cutout').click();
    await page.getByRole('status').filter({ hasText: notice }).first().waitFor({ timeout: MODEL_T });
    return pictureSamples(page.locator('.reactEasyCrop_Image'), picked);
  };

  it('keeps the salient part, clears the background, keeps the size and fetches nothing from outside', async () => {
    const { page, outside } = await editorWithPicture((route) => route.fulfill({ body: redMask }));
    const out = await cutOut(page, '抠图完成');
    assert.deepEqual(out.signature, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.deepEqual(out.size, [1000, 600]);
    const [red, redCorner, ...rest] = out.samples;
    for (const p of [red, redCorner]) assert.deepEqual(p, [255, 0, 0, 255], 'the red strip stays opaque');
    for (const p of rest) assert.equal(p[3], 0, `the rest is transparent: ${p}`);
    assert.deepEqual(outside, [], 'the runtime and the model come from the app itself');

    // Applied at 1:1, the centred crop of the cut-out keeps its transparency.
    await page.getByTestId('image-apply').click();
    const applied = await pictureSamples(page.getByTestId('wizard-picture').locator('img'), [[300, 300]]);
    assert.deepEqual(applied.size, [600, 600]);
    assert.equal(applied.samples[0][3], 0);
    await page.close();
  });

  it('reports a model that cannot be loaded, leaves the picture, and loads it on the next try', async () => {
    let available = false;
    const { page } = await editorWithPicture((route) =>
      available ? route.fulfill({ body: redMask }) : route.fulfill({ status: 404, body: '' }),
    );
    const failed = await cutOut(page, '抠图失败, 请重试');
    assert.deepEqual(failed.samples[2], [0, 255, 0, 255], 'the picture is unchanged');
    available = true;
    const retried = await cutOut(page, '抠图完成');
    assert.equal(retried.samples[2][3], 0);
    await page.close();
  });

  /** The worker that runs the network, once the page has started it. */
  async function cutoutWorker(page) {
    const find = () => page.workers().find((w) => /cutoutWorker/.test(w.url()));
    return find() ?? (await page.waitForEvent('worker', { predicate: (w) => /cutoutWorker/.test(w.url()), timeout: MODEL_T }));
  }

  /** Waits until `fn` answers true in `worker` (Playwright's workers have no waitForFunction). */
  async function waitInWorker(worker, fn, timeout) {
    const until = Date.now() + timeout;
    while (!(await worker.evaluate(fn))) {
      if (Date.now() > until) throw new Error(`timed out waiting in the worker for ${fn}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /** The worker's model fetches, timed in ms from the page's navigation start. */
  const modelFetches = (page, worker) =>
    worker.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((e) => /\.onnx$/.test(e.name))
        .map((e) => ({ url: e.name, startedAt: performance.timeOrigin + e.startTime })),
    ).then(async (list) => {
      const pageOrigin = await page.evaluate(() => performance.timeOrigin);
      return list.map((f) => ({ url: f.url, startedMs: f.startedAt - pageOrigin }));
    });

  it('loads the model in the background a few seconds after the interface opens', async () => {
    const page = await openAssets();
    const worker = await cutoutWorker(page);
    // Timed on the page's own clock from the start of its navigation, so neither a slow open
    // here nor a fetch made before this line could be missed or mistimed.
    await waitInWorker(worker, () => performance.getEntriesByType('resource').some((e) => /\.onnx$/.test(e.name)), MODEL_T);
    const [{ url, startedMs }] = await modelFetches(page, worker);
    assert.ok(startedMs >= 3000, `not before the interface has settled (fetched after ${startedMs} ms)`);
    assert.ok(url.startsWith(open.origin));
    await page.close();
  });

  it('loads the model off the page thread, and a cut-out after it reuses the loaded model', async () => {
    const page = await openAssets();
    const worker = await cutoutWorker(page);
    await waitInWorker(worker, () => performance.getEntriesByName('cutout-model-ready').length > 0, MODEL_T * 2);
    // The runtime and the network are fetched and built by the worker alone: the
    // page's thread never touches them, so it stays free whatever the machine's load.
    // (How long the page's frames take meanwhile is measured in bench/window.mjs.)
    const heavy = /\.onnx$|\.wasm$|ort\.wasm/;
    const fetched = (ctx) => ctx.evaluate((source) => {
      const re = new RegExp(source);
      return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => re.test(n));
    }, heavy.source);
    const byWorker = await fetched(worker);
    assert.ok(byWorker.some((n) => /\.onnx$/.test(n)), `the worker fetched the model: ${byWorker}`);
    assert.ok(byWorker.some((n) => /\.wasm$/.test(n)), `the worker fetched the runtime: ${byWorker}`);
    assert.deepEqual(await fetched(page), [], 'the page fetched nothing of the runtime or the model');

    // The shipped network itself, already loaded: no second fetch, no second worker.
    await sceneWizardToImages(page);
    await page.getByTestId('wizard-add-picture').click();
    await emit(page, 'file_drop', { paths: ['/home/ann/wide.png'], x: 5, y: 5 });
    await page.locator('.reactEasyCrop_Image').waitFor({ timeout: T });
    await page.getByTestId('image-cutout').click();
    await page.getByRole('status').filter({ hasText: '抠图完成' }).first().waitFor({ timeout: MODEL_T });
    assert.equal((await modelFetches(page, worker)).length, 1, 'the model was fetched once');
    assert.equal(page.workers().filter((w) => /cutoutWorker/.test(w.url())).length, 1);
    await page.close();
  });
});

describe('voices', () => {
  it('cloning without a name warns and opens no file dialog', async () => {
    const page = await openAssets();
    await page.getByTestId('asset-tab-voice').click();
    await page.getByTestId('clone-upload').click();
    await toastText(page, '请先填写音色名称');
    const dialogs = () => page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'dialog.open').length);
    assert.equal(await dialogs(), 0);

    // With a name the same button asks for the audio file.
    await page.getByTestId('voice-clone').locator('input').fill('我的声音');
    await page.getByTestId('clone-upload').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'dialog.open'), null, { timeout: T });
    assert.equal(await dialogs(), 1);
    await page.close();
  });

  it('draws selects and their option lists dark', async () => {
    const page = await openAssets();
    await page.getByTestId('asset-tab-voice').click();
    const select = page.getByTestId('voice-card').locator('select');
    await select.waitFor({ timeout: T });
    const look = await select.evaluate((el) => {
      const style = (e) => getComputedStyle(e);
      return {
        scheme: style(document.documentElement).colorScheme,
        select: [style(el).backgroundColor, style(el).color],
        option: [style(el.options[0]).backgroundColor, style(el.options[0]).color],
      };
    });
    assert.equal(look.scheme, 'dark');
    assert.deepEqual(look.select, ['rgb(17, 18, 22)', 'rgb(233, 231, 226)']);
    assert.deepEqual(look.option, ['rgb(17, 18, 22)', 'rgb(233, 231, 226)']);
    await page.close();
  });
});

describe('workbench quick actions', () => {
  it('a scene tile opens the scene wizard in place, and a created scene counts', async () => {
    const page = await openAssets('/p/abc');
    const scenes = page.locator('[data-counter="assets.kinds.scene"] [data-testid=counter-value]');
    await page.getByTestId('workbench-title').getByText('夜航西站').waitFor({ timeout: T });
    assert.equal(await scenes.textContent(), '0');
    await page.getByTestId('quick-scene').click();
    const wizard = page.getByRole('dialog');
    await wizard.getByText('创建场景').first().waitFor({ timeout: T });
    assert.equal(await page.getByTestId('wizard-counter').textContent(), '第 1/3 步');
    assert.equal(await hashPath(page), '/p/abc');

    await page.locator('input[name=wizard-name]').fill('西站站台');
    for (const step of ['look', 'images']) {
      await page.getByTestId('wizard-next').click();
      await page.getByTestId(`wizard-${step}`).waitFor({ timeout: T });
    }
    await page.getByTestId('wizard-next').click();
    await page.waitForFunction(() => typeof window.__answerCreate === 'function', null, { timeout: T });
    await page.evaluate(() => window.__answerCreate());
    await page.getByTestId('wizard-finish').click();
    await wizard.waitFor({ state: 'detached', timeout: T });
    await page.locator('[data-counter="assets.kinds.scene"]').getByText('1', { exact: true }).waitFor({ timeout: T });
    assert.equal(await hashPath(page), '/p/abc');
    await page.close();
  });
});

describe('reference pictures', () => {
  it('editing a picture of a full asset whose upload fails writes the old list back as a list', async () => {
    const page = await openPropEditor({ refs: 9, addFails: true });
    assert.equal(await page.getByTestId('ref-count').textContent(), '9/9');
    const before = JSON.parse(prop(9).ref_images);
    const tile = page.getByTestId('ref-manager').locator('.group').nth(2);
    await tile.hover();
    await tile.getByTitle('图片编辑').click();
    await page.locator('.reactEasyCrop_CropArea').waitFor({ timeout: T });
    await page.getByTestId('image-apply').click();
    await toastText(page, '操作失败，请重试');
    const [rollback] = await commandCalls(page, 'asset_update');
    assert.deepEqual(rollback.args.patch, { ref_images: before });
    assert.equal(await page.getByTestId('ref-count').textContent(), '9/9');
    await page.close();
  });

  it('a double click on bulk upload opens one file dialog and uploads once', async () => {
    const page = await openPropEditor({ refs: 1 }, { shell: { 'dialog.open': { ok: ['/home/ann/a.png'] } } });
    await doubleClick(page.getByTestId('ref-manager').getByText('批量上传(不编辑)'));
    await page.waitForFunction(() => document.querySelector('[data-testid=ref-count]').textContent !== '1/9', null, { timeout: T });
    await settle(page);
    assert.equal(await page.getByTestId('ref-count').textContent(), '2/9');
    const dialogs = await page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'dialog.open').length);
    assert.equal(dialogs, 1);
    assert.equal((await commandCalls(page, 'asset_upload_ref_image')).length, 1);
    await page.close();
  });
});

describe('AI image set', () => {
  it('a double click on generate sends one paid request', async () => {
    const page = await openPropEditor({ refs: 0 });
    await page.getByTestId('ai-image-set').click();
    await doubleClick(page.getByTestId('gen-base'));
    await page.getByTestId('gen-take').first().waitFor({ timeout: T });
    assert.equal((await genCalls(page)).length, 1);
    await page.close();
  });

  it('closing the dialog after next sends none of the views not yet asked for', async () => {
    const page = await openPropEditor({ refs: 0 });
    const dialog = await openImageSet(page);
    await page.evaluate(() => (window.__holdViews = true));
    await page.getByTestId('gen-next').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'asset_gen_images').length === 2, null, { timeout: T });
    await dialog.getByRole('button', { name: 'close' }).click();
    await page.getByTestId('image-set-dialog').waitFor({ state: 'detached', timeout: T });
    await page.evaluate(() => window.__answerViews());
    await settle(page);
    // The base picture and the one view asked for before closing; the other two views are never sent.
    assert.equal((await genCalls(page)).length, 2);
    await page.close();
  });

  it('back and next while the views are being asked for start no second set', async () => {
    const page = await openPropEditor({ refs: 0 });
    const dialog = await openImageSet(page);
    await page.evaluate(() => (window.__holdViews = true));
    await page.getByTestId('gen-next').click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'asset_gen_images').length === 2, null, { timeout: T });
    await dialog.getByRole('button', { name: '上一步' }).evaluate((button) => button.click());
    await page.locator('[data-testid=image-set-dialog][data-step="1"]').waitFor({ timeout: T });
    await page.getByTestId('gen-next').evaluate((button) => button.click());
    await page.evaluate(() => {
      window.__holdViews = false;
      window.__answerViews();
    });
    await page.locator('[data-testid=image-set-dialog][data-step="2"]').waitFor({ timeout: T });
    await page.getByTestId('view-picture').nth(2).waitFor({ timeout: T });
    await settle(page);
    const views = (await genCalls(page)).filter((a) => a.refUrls);
    assert.deepEqual(views.map((a) => a.refUrls), [['abc/gen/t1.png'], ['abc/gen/t1.png'], ['abc/gen/t1.png']]);
    await page.close();
  });
});

describe('voice cloning', () => {
  it('a double click opens one file dialog and clones once', async () => {
    const page = await openAssets('/p/abc/assets', {}, { shell: { 'dialog.open': { ok: '/home/ann/voice.wav' } } });
    await page.getByTestId('asset-tab-voice').click();
    await page.getByTestId('voice-clone').locator('input').fill('我的声音');
    await doubleClick(page.getByTestId('clone-upload'));
    await page.getByRole('dialog').getByRole('button', { name: '确认' }).click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'voice_clone'), null, { timeout: T });
    await settle(page);
    const dialogs = await page.evaluate(() => window.__vistoraStandin.calls.filter((c) => c.name === 'dialog.open').length);
    assert.equal(dialogs, 1);
    assert.equal((await commandCalls(page, 'voice_clone')).length, 1);
    await page.close();
  });
});
