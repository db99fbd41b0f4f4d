// Background removal in the image editor, in Chromium: the real runtime from
// the built bundle runs a one-layer network made here (its mask is the red
// channel), so the answer is known pixel by pixel.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { pageSession, signedIn } from './harness.mjs';
import { weightedChannelsModel } from './onnx_model.mjs';

const T = 30_000; // upper bound for every wait; the runtime compiles its WebAssembly first

const open = pageSession();

// 200 × 120, blue, with a red block from (50, 30) to (150, 90).
const picture = execFileSync('ffmpeg', [
  '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=blue:s=200x120,drawbox=x=50:y=30:w=100:h=60:color=red:t=fill',
  '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-',
]).toString('base64');
const redMask = weightedChannelsModel([1, 0, 0], 320);

const commands = {
  project_get: { ok: { id: 'p1', title: '雾港', episode_count: 0, asset_count: 0 } },
  auth_status: { ok: { logged_in: true, email: 'ann@x.io', nickname: null, plan: null, credits: 120 } },
  task_stats: { ok: { active: 0, today_succeeded: 0, failed: 0, total: 0 } },
  storage_root: { ok: '/data/media' },
  asset_list: { ok: [] },
  read_local_image: { ok: picture },
};

const toastText = (page, text) => page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: T });

/** The assets screen with the wizard's image editor open on the picture; `model` answers the model's address. */
async function openEditor({ model }) {
  const page = await open({ hash: '/p/p1/assets', session: signedIn(), commands });
  const outside = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(open.origin) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) outside.push(r.url());
  });
  await page.route('**/*.onnx', (route) => model(route));
  await page.getByTestId('asset-new').click();
  await page.locator('input[name=wizard-name]').fill('林夏');
  for (let i = 0; i < 3; i++) await page.getByTestId('wizard-next').click();
  await page.getByTestId('wizard-add-picture').click();
  await page.evaluate(() => window.__vistoraStandin.emit('file_drop', { paths: ['/pictures/face.PNG'], x: 5, y: 5 }));
  await page.locator('[data-testid=image-editor] .reactEasyCrop_Image').waitFor({ timeout: T });
  return { page, outside };
}

/** Size and RGBA samples of the picture the crop widget shows. */
const shownPicture = (page, points) =>
  page.evaluate(async (pts) => {
    const img = document.querySelector('[data-testid=image-editor] .reactEasyCrop_Image');
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const at = ([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data);
    return { png: img.src.startsWith('data:image/png;base64,'), width: canvas.width, height: canvas.height, samples: pts.map(at) };
  }, points);

describe('background removal', () => {
  it('keeps the salient block, clears the background and keeps the size', async () => {
    const { page, outside } = await openEditor({ model: (route) => route.fulfill({ body: redMask, contentType: 'application/octet-stream' }) });
    await page.getByTestId('image-cutout').click();
    await toastText(page, '抠图完成');
    const shown = await shownPicture(page, [[5, 5], [195, 115], [20, 60], [100, 60], [60, 40], [140, 85]]);
    assert.equal(shown.png, true);
    assert.deepEqual([shown.width, shown.height], [200, 120]);
    const [corner1, corner2, left, centre, inner1, inner2] = shown.samples;
    for (const p of [corner1, corner2, left]) assert.equal(p[3], 0, `background is transparent: ${p}`);
    for (const p of [centre, inner1, inner2]) {
      assert.equal(p[3], 255, `block stays opaque: ${p}`);
      assert.ok(p[0] > 240 && p[2] < 15, `block stays red: ${p}`);
    }
    assert.deepEqual(outside, [], 'runtime and model come from the app itself');
    await page.close();
  });

  it('reports a model that cannot be loaded, leaves the picture, and loads it on the next try', async () => {
    let available = false;
    const { page } = await openEditor({
      model: (route) => (available ? route.fulfill({ body: redMask }) : route.fulfill({ status: 404, body: '' })),
    });
    await page.getByTestId('image-cutout').click();
    await toastText(page, '抠图失败, 请重试');
    const [corner] = (await shownPicture(page, [[5, 5]])).samples;
    assert.ok(corner[2] > 240 && corner[3] === 255, `the picture is unchanged: ${corner}`);
    available = true;
    await page.getByTestId('image-cutout').click();
    await toastText(page, '抠图完成');
    assert.equal((await shownPicture(page, [[5, 5]])).samples[0][3], 0);
    await page.close();
  });

  it('loads the model in the background a few seconds after the interface opens', async () => {
    const page = await open({ hash: '/p/p1/assets', session: signedIn(), commands });
    const opened = Date.now();
    const request = await page.waitForRequest(/\.onnx$/, { timeout: T });
    assert.ok(Date.now() - opened >= 3000, 'not before the interface has settled');
    assert.ok(request.url().startsWith(open.origin));
    await page.close();
  });
});
