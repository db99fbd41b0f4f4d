// Background removal in the real window: the model and its runtime that ship
// inside the app cut an orange disc out of a grey picture, offline. A PNG of
// the editor after the cut-out goes to build/e2e-shots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('background removal in the real window', { timeout: 240000 }, () => {
  let session;
  let walk;
  const scratch = mkdtempSync(join(tmpdir(), 'vistora-e2e-cutout-'));
  const picture = join(scratch, 'disc.png');

  before(async () => {
    // 480 × 320, light grey, an orange disc of radius 100 in the middle.
    const inDisc = 'lt(hypot(X-240,Y-160),100)';
    const channel = (disc, rest) => `'if(${inDisc},${disc},${rest})'`;
    execFileSync('ffmpeg', [
      '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=480x320',
      '-vf', `format=rgb24,geq=r=${channel(235, 205)}:g=${channel(120, 205)}:b=${channel(30, 205)}`,
      '-frames:v', '1', '-f', 'image2', '-c:v', 'png', picture,
    ]);
    session = await startWalk(binary);
    ({ walk } = session);
  });

  after(async () => {
    await session?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('AI cut-out keeps the disc and clears the background', async () => {
    await walk.signIn('cutout@vistora.test', 'cutout-pass-1');
    const project = await walk.command('project_create', { input: { title: '雾港', aspect_ratio: '9:16' } });
    await walk.go(`/p/${project.id}/assets`);
    await walk.find('[data-testid=assets-empty]');
    await walk.keepNotices();

    await walk.click('[data-testid=asset-new]');
    await walk.type('input[name=wizard-name]', '铜镜');
    for (let i = 0; i < 3; i++) await walk.click('[data-testid=wizard-next]');
    await walk.click('[data-testid=wizard-add-picture]');
    await walk.find('[data-testid=image-editor]');
    await walk.dropFiles([picture]);
    await walk.find('[data-testid=image-editor] .reactEasyCrop_Image');

    await walk.click('[data-testid=image-cutout]');
    await walk.noticeShown('success:抠图完成', 120000);
    await walk.find('[data-testid=image-cutout]', { text: 'AI 抠图' });
    await walk.screenshot('image-editor-cutout');

    const shown = await walk.run(async () => {
      const img = document.querySelector('[data-testid=image-editor] .reactEasyCrop_Image');
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const alpha = (x, y) => ctx.getImageData(x, y, 1, 1).data[3];
      return {
        size: [canvas.width, canvas.height],
        background: [alpha(5, 5), alpha(474, 5), alpha(5, 314), alpha(474, 314), alpha(60, 160)],
        disc: [alpha(240, 160), alpha(200, 140), alpha(280, 180)],
      };
    });
    assert.deepEqual(shown.size, [480, 320], 'the cut-out keeps the picture size');
    for (const a of shown.background) assert.ok(a < 40, `background is transparent: ${shown.background}`);
    for (const a of shown.disc) assert.ok(a > 215, `the disc stays opaque: ${shown.disc}`);
  });
});
