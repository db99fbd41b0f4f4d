// The editor's preview against the exported video in the real window: a
// timeline of one patterned clip with a rectangle mosaic and then a circle one
// is shown at rest and exported through the app, and the mosaics' boxes in a
// picture of the stage land where they are in the MP4's frames at the same
// times. The pictures go to build/e2e-shots/ (preview-*.png, export-*.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/app_session.mjs';
import { shotsDir, startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const ZOOM = 40; // the editor's first zoom, px per second
/** Times to compare: before the mosaics, in the rectangle's second, in the circle's. */
const TIMES = { none: 0.5, rect: 1.5, circle: 2.5 };

/** Decodes a PNG (or any picture ffmpeg reads) to raw RGB: {width, height, rgb}. */
function decode(file, width, height) {
  const rgb = execFileSync('ffmpeg', ['-loglevel', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20, timeout: 30000 });
  return { width, height, rgb };
}

/**
 * The box of the pixels that differ between two pictures of one size, as
 * {left, top, right, bottom} in pixels (right and bottom exclusive). A column
 * or row counts when enough of its pixels differ, so coding noise does not.
 */
function changedBox(a, b) {
  const cols = new Array(a.width).fill(0);
  const rows = new Array(a.height).fill(0);
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      const i = (y * a.width + x) * 3;
      const d = Math.max(Math.abs(a.rgb[i] - b.rgb[i]), Math.abs(a.rgb[i + 1] - b.rgb[i + 1]), Math.abs(a.rgb[i + 2] - b.rgb[i + 2]));
      if (d > 24) {
        cols[x]++;
        rows[y]++;
      }
    }
  }
  const span = (counts, least) => {
    const hit = counts.map((n, i) => (n >= least ? i : -1)).filter((i) => i >= 0);
    return hit.length ? [hit[0], hit[hit.length - 1] + 1] : [0, 0];
  };
  const [left, right] = span(cols, Math.max(3, a.height * 0.02));
  const [top, bottom] = span(rows, Math.max(3, a.width * 0.02));
  return { left, top, right, bottom };
}

describe('preview and export agree in the real window', { timeout: 280000 }, () => {
  let session;
  let walk;
  let work;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'vistora-e2e-preview-'));
    session = await startWalk(binary);
    ({ walk } = session);
  });

  after(async () => {
    await session?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('the mosaics of the preview sit where the export draws them', async () => {
    await walk.signIn('preview@vistora.test', 'preview-pass-1');
    const project = await walk.command('project_create', { input: { title: '预览对照', aspect_ratio: '16:9' } });
    const root = await walk.command('storage_root');
    // Four seconds of a still grey checkerboard of 4-px squares: a mosaic changes every part it covers.
    const rel = `${project.id}/checker.mp4`;
    mkdirSync(join(root, project.id), { recursive: true });
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
      "nullsrc=s=1280x720:d=4:r=30,geq=lum='if(mod(floor(X/4)+floor(Y/4),2),90,170)':cb=128:cr=128,format=yuv420p",
      '-c:v', 'libx264', '-crf', '12', '-pix_fmt', 'yuv420p', join(root, rel)], { timeout: 60000 });

    const base = { take_id: '', transition: 'none', transition_dur: 0.5, volume: 1, muted: 0 };
    const mosaic = (start, m, x, y) => ({ ...base, file_path: '', track: 1, start_s: start, in_s: 0, out_s: 1, kind: 'mosaic', text: JSON.stringify({ strength: 0.12, style: 'pixel', ...m }), pos_x: x, pos_y: y });
    await walk.command('edit_save', {
      projectId: project.id,
      clips: [
        { ...base, file_path: rel, duration_s: 4, track: 0, start_s: 0, in_s: 0, out_s: 4, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5 },
        mosaic(1, { shape: 'rect', w: 0.3, h: 0.3 }, 0.3, 0.45),
        mosaic(2, { shape: 'circle', w: 0.25 }, 0.7, 0.4),
      ],
      tracks: [{ idx: 0, kind: 'video', locked: 0, muted: 0 }, { idx: 1, kind: 'mosaic', locked: 0, muted: 0 }],
    });

    // The preview at rest at each time: a picture of the stage alone.
    await walk.go(`/p/${project.id}/editor`);
    await walk.orPicture(waitFor('the picture at the playhead', () => walk.showsPicture('[data-testid=preview-stage]'), 30000));
    const previews = {};
    for (const [name, t] of Object.entries(TIMES)) {
      await walk.run((x) => {
        const ruler = document.querySelector('[data-testid=editor-ruler]');
        ruler.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: ruler.getBoundingClientRect().left + x, clientY: 5 }));
        return true;
      }, t * ZOOM);
      await waitFor(`the frame at ${t} s`, () => walk.run((want) => {
        const v = document.querySelector('[data-testid=preview-video]');
        const boxes = document.querySelectorAll('[data-testid=mosaic-box]').length;
        return !v.seeking && v.readyState >= 2 && boxes === want;
      }, name === 'none' ? 0 : 1), 15000);
      const shot = await walk.screenshot(`preview-${name}`);
      const stage = await walk.run(() => {
        const r = document.querySelector('[data-testid=preview-stage]').getBoundingClientRect();
        const k = devicePixelRatio;
        return { x: Math.round(r.left * k), y: Math.round(r.top * k), width: Math.round(r.width * k), height: Math.round(r.height * k) };
      });
      const file = join(shotsDir(), `preview-${name}-stage.png`);
      execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-i', shot, '-vf', `crop=${stage.width}:${stage.height}:${stage.x}:${stage.y}`, file], { timeout: 30000 });
      previews[name] = decode(file, stage.width, stage.height);
    }

    // The export through the app, and its frames at the same times.
    const out = join(work, 'check.mp4');
    await walk.command('edit_export', { projectId: project.id, destPath: out, height: 720 });
    const frames = {};
    for (const [name, t] of Object.entries(TIMES)) {
      const file = join(shotsDir(), `export-${name}.png`);
      execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-ss', String(t), '-i', out, '-frames:v', '1', file], { timeout: 30000 });
      frames[name] = decode(file, 1280, 720);
    }

    for (const name of ['rect', 'circle']) {
      const p = previews[name];
      const seen = changedBox(previews.none, p);
      const drawn = changedBox(frames.none, frames[name]);
      // The export's box on the stage's scale.
      const k = p.width / 1280;
      const want = { left: drawn.left * k, top: drawn.top * k, right: drawn.right * k, bottom: drawn.bottom * k };
      const off = Math.max(...Object.keys(want).map((side) => Math.abs(want[side] - seen[side])));
      assert.ok(drawn.right - drawn.left > 100, `${name}: the export shows its mosaic (${JSON.stringify(drawn)})`);
      assert.ok(off <= 3, `${name}: preview ${JSON.stringify(seen)} vs export ${JSON.stringify(want)} on a ${p.width}x${p.height} stage`);
    }
  });
});
