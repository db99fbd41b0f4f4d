// The editor's preview against the exported video in the real window: a
// timeline of one patterned clip with a rectangle mosaic and then a circle one
// is shown at rest and exported through the app, and the mosaics' boxes in a
// picture of the stage land where they are in the MP4's frames at the same
// times; a timeline of cuts between coloured footage plays through on the
// screen showing the colours the export shows, in the same order, the stage
// takes no frame from outside a clip's range, and at rest it is black past
// the end of a file and shows the file again before its end. The
// pictures go to build/e2e-shots/ (preview-*.png, export-*.png).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/app_session.mjs';
import { shownWindows } from './support/screen.mjs';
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

/** The colour of one RGB pixel as the coloured footage has it, or 'other' between them (a blend, a rim). */
function colourOf(r, g, b) {
  if (r + g + b < 60) return 'black';
  if (r > 150 && g > 150 && b < 100) return 'yellow';
  if (r > 150 && g < 100 && b < 100) return 'red';
  if (g > 90 && r < 100 && b < 100) return 'green';
  if (b > 150 && r < 100 && g < 100) return 'blue';
  return 'other';
}

/** The colours of a run of raw RGB frames of `size` bytes, by the frame's middle pixel, each run of one colour once. */
function colourRuns(raw, size) {
  const runs = [];
  for (let at = 0; at + size <= raw.length; at += size) {
    const mid = at + Math.floor(size / 6) * 3;
    const c = colourOf(raw[mid], raw[mid + 1], raw[mid + 2]);
    if (runs.at(-1) !== c) runs.push(c);
  }
  return runs;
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

  test('across cuts and past a file\'s end the screen shows what the export shows, playing and at rest', async () => {
    const project = await walk.command('project_create', { input: { title: '播放对照', aspect_ratio: '16:9' } });
    const root = await walk.command('storage_root');
    mkdirSync(join(root, project.id), { recursive: true });
    const make = (name, seconds, picture) =>
      execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=red:s=320x180:d=${seconds}:r=30,${picture}`,
        '-f', 'lavfi', '-i', `sine=d=${seconds}`, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        join(root, project.id, name)], { timeout: 60000 });
    // Red for a second, green for the next, then blue; and one second of yellow.
    make('rgb.mp4', 3, "drawbox=c=green:t=fill:enable='between(t,1,2)',drawbox=c=blue:t=fill:enable='gte(t,2)'");
    make('yellow.mp4', 1, 'drawbox=c=yellow:t=fill');
    const rgb = { file_path: `${project.id}/rgb.mp4`, duration_s: 3 };
    const av = (start, inS, outS, file = rgb) => ({ take_id: '', transition: 'none', transition_dur: 0.5, volume: 1, muted: 0,
      ...file, track: 0, start_s: start, in_s: inS, out_s: outS, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5 });
    const yellow = { file_path: `${project.id}/yellow.mp4`, duration_s: 1 };
    const clips = [
      av(0, 0, 1), // red, up to where the file turns green
      av(1, 2, 2.6), // blue, from the same file past its green second
      av(1.6, 0.4, 1), // red again, up to the green, before another file
      av(2.2, 0, 2, yellow), // yellow, then black past the file's end
      av(4.2, 2.2, 2.9), // blue, from another file entered past its start
      av(4.9, 0.3, 1), // red, from the same file, up to the green at the end
    ];
    const end = 5.6;
    await walk.command('edit_save', { projectId: project.id, clips, tracks: [{ idx: 0, kind: 'video', locked: 0, muted: 0 }] });
    const out = join(work, 'cuts.mp4');
    await walk.command('edit_export', { projectId: project.id, destPath: out, height: 720 });
    const frames = execFileSync('ffmpeg', ['-loglevel', 'error', '-i', out, '-vf', 'scale=16:9', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { maxBuffer: 64 << 20, timeout: 30000 });
    const exported = colourRuns(frames, 16 * 9 * 3).filter((c) => c !== 'other');

    // Through the project list, so that the editor of the first project is left.
    await walk.go('/');
    await waitFor('the editor left', () => walk.run(() => !document.querySelector('[data-testid=preview-stage]')), 15000);
    await walk.go(`/p/${project.id}/editor`);
    await walk.orPicture(waitFor('the picture at the playhead', () => walk.showsPicture('[data-testid=preview-stage]'), 30000));
    // The middle of the stage on the screen, recorded as it is drawn (the page
    // itself may not read its pixels: they come from another origin).
    const appWindow = shownWindows().sort((a, b) => b.width * b.height - a.width * a.height)[0];
    const stage = await walk.run(() => {
      const r = document.querySelector('[data-testid=preview-stage]').getBoundingClientRect();
      const k = devicePixelRatio;
      return { x: Math.round((r.left + r.width / 2) * k) - 4, y: Math.round((r.top + r.height / 2) * k) - 4 };
    });
    // Each frame the stage takes in a frame callback, by the time the engine
    // gives for it, with the playhead then.
    await walk.run((zoom) => {
      window.__drawn = [];
      const head = () => parseFloat(document.querySelector('[data-testid=editor-playhead]').style.left) / zoom;
      let frame = null;
      const ask = HTMLVideoElement.prototype.requestVideoFrameCallback;
      HTMLVideoElement.prototype.requestVideoFrameCallback = function (cb) {
        return ask.call(this, (now, meta) => {
          frame = meta.mediaTime;
          try {
            cb(now, meta);
          } finally {
            frame = null;
          }
        });
      };
      const draw = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (...args) {
        if (frame !== null && this.canvas.dataset.testid === 'preview-picture') window.__drawn.push([frame, head()]);
        return draw.apply(this, args);
      };
      return true;
    }, ZOOM);
    const recorder = spawn('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-framerate', '30', '-video_size', '8x8',
      '-i', `${process.env.DISPLAY}+${appWindow.x + stage.x},${appWindow.y + stage.y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { stdio: ['pipe', 'pipe', 'inherit'] });
    const chunks = [];
    recorder.stdout.on('data', (d) => chunks.push(d));
    const seen = () => colourRuns(Buffer.concat(chunks), 8 * 8 * 3).filter((c) => c !== 'other');
    try {
      await waitFor('the stage on the screen', async () => seen().length > 0, 10000);
      await walk.click('[data-testid=editor-toolbar] button', { text: '播放' });
      await waitFor('the end of playback', () => walk.run((t) => {
        const head = parseFloat(document.querySelector('[data-testid=editor-playhead]').style.left) / 40;
        return head >= t - 0.001 && document.querySelector('[data-testid=preview-video]').paused;
      }, end), 30000);
      // At the timeline's end the stage is empty.
      await waitFor('the stage black at the end', async () => seen().at(-1) === 'black', 10000);
    } finally {
      recorder.kill();
    }
    assert.ok(exported.length >= 5 && !exported.includes('green'), `the export: ${exported}`);
    assert.deepEqual(seen(), [...exported, 'black']);
    // No frame before a clip's in point (but the one showing there) or from its out point on.
    const drawn = await walk.run(() => window.__drawn);
    const outside = drawn.filter(([time, head]) => {
      const c = clips.find((k) => k.start_s <= head + 1e-6 && head < k.start_s + k.out_s - k.in_s);
      return !c || time < c.in_s - 0.05 || time >= c.out_s - 0.001;
    });
    assert.ok(drawn.length > 30, `frames drawn in callbacks: ${drawn.length}`);
    assert.deepEqual(outside, [], 'frames drawn outside their clip (frame time, playhead)');

    // At rest: past the end of the yellow file, then back into it.
    for (const [t, lit] of [[3.5, false], [2.7, true], [3.5, false], [2.4, true]]) {
      await walk.run((x) => {
        const ruler = document.querySelector('[data-testid=editor-ruler]');
        ruler.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: ruler.getBoundingClientRect().left + x, clientY: 5 }));
        return true;
      }, t * ZOOM);
      await walk.orPicture(waitFor(`the stage ${lit ? 'lit' : 'black'} at rest at ${t} s`,
        async () => (await walk.showsPicture('[data-testid=preview-stage]')) === lit, 15000));
    }
  });
});
