// The timeline editor and the shot card's takes in Chromium, on the in-page
// stand-in with real media files made at test time: the picture at rest and
// while playing through gaps and cuts, mosaics and texts laid out as the export
// draws them, drags and trims by pointer, the stage's shape and the save state.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 20_000; // upper bound for every wait

const mediaDir = mkdtempSync(join(tmpdir(), 'vistora-page-editor-'));
after(() => rmSync(mediaDir, { recursive: true, force: true }));
const open = pageSession({ mediaDir });

before(() => {
  // Two seconds of one colour each, 16:9.
  mkdirSync(join(mediaDir, 'abc'), { recursive: true });
  const colour = (c) => `color=c=${c}:s=64x36:d=2:r=25`;
  // red-green.webm is red for its first second and green for its second.
  const sources = { red: colour('red'), blue: colour('blue'), 'red-green': `${colour('red')},drawbox=c=green:t=fill:enable='gte(t,1)'` };
  for (const [name, source] of Object.entries(sources)) {
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source, '-c:v', 'libvpx', '-b:v', '200k',
      join(mediaDir, 'abc', `${name}.webm`)], { timeout: 60_000 });
  }
});

const clip = (id, start, len, more = {}) => ({
  id, take_id: '', file_path: 'abc/red.webm', src_duration: 2, track: 0, start_s: start, in_s: 0, out_s: len,
  transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5, ...more,
});
const blue = { file_path: 'abc/blue.webm' };
const track = (idx, more = {}) => ({ idx, kind: 'video', locked: 0, muted: 0, ...more });

/** One project and its stored timeline; self-contained, since it is serialised into the page. */
function editorFakes(api, seed) {
  let stored = seed.timeline;
  api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', aspect_ratio: seed.aspect, episode_count: 1, asset_count: 0 }));
  api.handle('storage_root', () => '/data/media');
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('episode_list', () => []);
  api.handle('edit_get', async () => {
    // The test lets the timeline load when it is ready to watch it come in.
    if (seed.holdLoad) await new Promise((resolve) => (window.__finishLoad = resolve));
    return stored;
  });
  api.handle('edit_auto_import', () => (stored = seed.imported));
  api.handle('edit_save', async () => {
    // The test lets a save finish when it wants to edit during one.
    if (seed.holdSave) await new Promise((resolve) => (window.__finishSave = resolve));
    return null;
  });
}

/** Lets the save the page is waiting on finish. */
const finishSave = async (page) => {
  await page.waitForFunction(() => typeof window.__finishSave === 'function', null, { timeout: T });
  await page.evaluate(() => {
    const finish = window.__finishSave;
    window.__finishSave = null;
    finish();
  });
};

const openEditor = async (seed, extra = {}) => {
  const page = await open({ hash: '/p/abc/editor', session: signedIn(), media: true, fakes: editorFakes, fakesArg: { aspect: '16:9', ...seed }, ...extra });
  await watchPicture(page);
  return page;
};

/**
 * Installs window.__seen(): the colour in the middle of the picture on the stage
 * ('red', 'green', 'blue', 'black'), read from the canvas the stage shows.
 */
const watchPicture = (page) =>
  page.evaluate(() => {
    window.__seen = () => {
      const c = document.querySelector('[data-testid=preview-picture]');
      if (!c) return null;
      const [r, g, b, a] = c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data;
      if (a === 0 || r + g + b < 60) return 'black';
      if (r > 150 && g < 100 && b < 100) return 'red';
      if (g > 90 && r < 100 && b < 100) return 'green';
      if (b > 150 && r < 100) return 'blue';
      return `rgb(${r},${g},${b})`;
    };
  });

/** What the preview shows: 'red', 'green', 'blue', 'black' (no picture) or null before the stage is there. */
const picture = (page) => page.evaluate(() => window.__seen());

const waitPicture = async (page, want) => {
  const start = Date.now();
  let seen;
  while (Date.now() - start < T) {
    seen = await picture(page);
    if (seen === want) return;
    await page.waitForTimeout(50);
  }
  const state = await page.evaluate(() => {
    const v = document.querySelector('[data-testid=preview-video]');
    const head = document.querySelector('[data-testid=editor-playhead]')?.style.left;
    return v && { src: v.currentSrc, time: v.currentTime, ready: v.readyState, paused: v.paused, seeking: v.seeking, error: v.error?.code, head };
  });
  assert.fail(`expected the preview to show ${want}, saw ${seen} (${JSON.stringify(state)})`);
};

/** The playhead in seconds, from its line at zoom 40. */
const playheadAt = (page) => page.getByTestId('editor-playhead').evaluate((e) => parseFloat(e.style.left) / 40);

/** Records every playhead position from now on, to check that playback never runs backwards. */
const recordPlayhead = (page) =>
  page.evaluate(() => {
    window.__heads = [];
    const line = document.querySelector('[data-testid=editor-playhead]');
    new MutationObserver(() => window.__heads.push(parseFloat(line.style.left) / 40)).observe(line, { attributes: true });
  });

const clickRuler = (page, seconds) =>
  page.getByTestId('editor-ruler').click({ position: { x: seconds * 40, y: 12 } });

const playButton = (page, name) => page.getByTestId('editor-toolbar').getByRole('button', { name, exact: true });

const block = (page, id) => page.locator(`[data-clip="${id}"]`);
const box = (page, id) => block(page, id).evaluate((e) => ({ top: parseFloat(e.style.top), left: parseFloat(e.style.left), width: parseFloat(e.style.width) }));

describe('preview at rest', () => {
  it('shows the frame at the playhead after loading, after a seek, and black in a gap', async () => {
    const page = await openEditor({ timeline: { clips: [clip('a', 0, 2), clip('b', 3, 2, blue)], tracks: [track(0)] } });
    await waitPicture(page, 'red');
    await clickRuler(page, 4);
    await waitPicture(page, 'blue');
    await clickRuler(page, 2.5);
    await waitPicture(page, 'black');
    await page.close();
  });

  it('shows the first imported clip right after auto-import', async () => {
    const imported = { clips: [clip('a', 0, 2, blue)], tracks: [track(0)] };
    const page = await openEditor({ timeline: { clips: [], tracks: [] }, imported });
    await page.getByTestId('editor-empty').getByRole('button').click();
    await waitPicture(page, 'blue');
    await page.close();
  });

  it('shows and plays a clip of a locked track, as the export renders it', async () => {
    const page = await openEditor({ timeline: { clips: [clip('a', 0, 2, blue)], tracks: [track(0, { locked: 1 })] } });
    await waitPicture(page, 'blue');
    await playButton(page, '播放').click();
    await playButton(page, '暂停').waitFor({ timeout: T });
    await page.waitForFunction(() => !document.querySelector('[data-testid=preview-video]').paused, null, { timeout: T });
    await page.close();
  });
});

describe('playback', () => {
  it('plays through a gap before a subtitle to the next clip and stops at the end', async () => {
    // The probe that once looped 0 → 1.9 → 3.0 → 0: A 0-2 s, a subtitle at 3 s, B at 4 s.
    const clips = [clip('a', 0, 2), clip('s', 3, 0.5, { kind: 'subtitle', track: 1, text: '你好', file_path: '' }), clip('b', 4, 1, blue)];
    const page = await openEditor({ timeline: { clips, tracks: [track(0), track(1, { kind: 'subtitle' })] } });
    await waitPicture(page, 'red');
    await recordPlayhead(page);
    await playButton(page, '播放').click();
    await waitPicture(page, 'black');
    await waitPicture(page, 'blue');
    await playButton(page, '播放').waitFor({ timeout: T });
    const heads = await page.evaluate(() => window.__heads);
    assert.ok(heads.every((h, i) => i === 0 || h >= heads[i - 1]), `the playhead ran backwards: ${heads.join(' ')}`);
    assert.equal(await playheadAt(page), 5);
    await page.close();
  });

  it('Play in a gap starts where the playhead is', async () => {
    const clips = [clip('a', 0, 1), clip('b', 2, 1, blue), clip('c', 6, 1)];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    await clickRuler(page, 5);
    await waitPicture(page, 'black');
    await recordPlayhead(page);
    await playButton(page, '播放').click();
    await waitPicture(page, 'red');
    const heads = await page.evaluate(() => window.__heads);
    assert.ok(heads.length > 0 && heads.every((h) => h >= 5), `played from ${Math.min(...heads)}`);
    await page.close();
  });
});

describe('the picture at cuts and at a source\'s end', () => {
  /** From now on keeps every change of colour on the stage, looked at each animation frame. */
  const recordColours = (page) =>
    page.evaluate(() => {
      window.__colours = [];
      const look = () => {
        const c = window.__seen();
        if (window.__colours.at(-1) !== c) window.__colours.push(c);
        window.__look = requestAnimationFrame(look);
      };
      look();
    });
  /**
   * The colours seen, once the recording has seen `last` too: a wait for a
   * picture can see it before the next animation frame records it.
   */
  const colours = async (page, last) => {
    await page.waitForFunction((c) => window.__colours.at(-1) === c, last, { timeout: T });
    return page.evaluate(() => (cancelAnimationFrame(window.__look), window.__colours));
  };
  const redGreen = { file_path: 'abc/red-green.webm' };

  it('never shows a frame past a clip\'s out point while playing across cuts', async () => {
    // Three cuts at the second where the source turns green, two of them inside one file; then blue.
    const clips = [clip('a', 0, 1, redGreen), clip('b', 1, 1, redGreen), clip('c', 2, 0.8, { ...redGreen, in_s: 0.2, out_s: 1 }), clip('d', 2.8, 1, blue)];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    await waitPicture(page, 'red');
    await recordColours(page);
    await playButton(page, '播放').click();
    await waitPicture(page, 'blue');
    assert.deepEqual(await colours(page, 'blue'), ['red', 'blue']);
    await page.close();
  });

  it('is black where a clip runs past the end of its source, at rest and playing', async () => {
    // red.webm is 2 s long; the clip asks for 3 s of it.
    const clips = [clip('a', 0, 3, { src_duration: 2 }), clip('b', 3, 1, blue)];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    await waitPicture(page, 'red');
    await clickRuler(page, 2.5);
    await waitPicture(page, 'black');
    await clickRuler(page, 1.5);
    await waitPicture(page, 'red');
    await recordColours(page);
    await playButton(page, '播放').click();
    await waitPicture(page, 'blue');
    assert.deepEqual(await colours(page, 'blue'), ['red', 'black', 'blue']);
    await page.close();
  });
});

describe('overlays where the export draws them', () => {
  const overlay = (id, kind, start, text, more = {}) => clip(id, start, 1, { kind, track: 1, file_path: '', text, ...more });

  it('a mosaic covers the share of the frame\'s width and height the export covers', async () => {
    const d = 0.3 * (9 / 16); // a circle's diameter over the frame's longer side
    // Mosaic, centre, and the painted part's left, top, width and height as shares of the stage.
    const cases = {
      '16:9': [
        [{ shape: 'rect', w: 0.3, h: 0.3 }, [0.5, 0.5], [0.35, 0.35, 0.3, 0.3]],
        [{ shape: 'circle', w: 0.3 }, [0.5, 0.5], [0.5 - d / 2, 0.35, d, 0.3]],
        [{ shape: 'rect', w: 0.3, h: 0.4 }, [0.95, 0.05], [0.7, 0, 0.3, 0.4]],
      ],
      '9:16': [
        [{ shape: 'rect', w: 0.3, h: 0.3 }, [0.5, 0.5], [0.35, 0.35, 0.3, 0.3]],
        [{ shape: 'circle', w: 0.3 }, [0.5, 0.5], [0.35, 0.5 - d / 2, 0.3, d]],
      ],
    };
    for (const [aspect, mosaics] of Object.entries(cases)) {
      const clips = [clip('a', 0, 3), ...mosaics.map(([m, [x, y]], i) => overlay(`m${i}`, 'mosaic', i, JSON.stringify(m), { pos_x: x, pos_y: y }))];
      const page = await openEditor({ aspect, timeline: { clips, tracks: [track(0), track(1, { kind: 'mosaic' })] } });
      await waitPicture(page, 'red');
      for (const [i, [m, , want]] of mosaics.entries()) {
        await clickRuler(page, i + 0.5);
        await page.getByTestId('mosaic-shape').waitFor({ timeout: T });
        const got = await page.evaluate(() => {
          const s = document.querySelector('[data-testid=preview-stage]').getBoundingClientRect();
          const b = document.querySelector('[data-testid=mosaic-shape]').getBoundingClientRect();
          return [(b.left - s.left) / s.width, (b.top - s.top) / s.height, b.width / s.width, b.height / s.height];
        });
        assert.ok(got.every((v, k) => Math.abs(v - want[k]) < 0.004), `${aspect} ${JSON.stringify(m)}: ${got.map((v) => v.toFixed(3))} for ${want.map((v) => v.toFixed(3))}`);
      }
      await page.close();
    }
  });

  it('a long subtitle and a title near the edge stay one line each, centred where the export centres them', async () => {
    const long = '雨夜的站台上，林夏握着那张旧车票，看着列车一节一节驶过，终于明白他不会再回来了';
    for (const aspect of ['16:9', '9:16']) {
      const clips = [
        clip('a', 0, 2),
        overlay('s', 'subtitle', 0, long, { pos_y: 0.85 }),
        overlay('t', 'text', 0, JSON.stringify({ content: 'A title near the edge', size: 0.06 }), { track: 2, pos_x: 0.85, pos_y: 0.2 }),
      ];
      const tracks = [track(0), track(1, { kind: 'subtitle' }), track(2, { kind: 'text' })];
      const page = await openEditor({ aspect, timeline: { clips, tracks } });
      await waitPicture(page, 'red');
      for (const [text, x] of [[long, 0.5], ['A title near the edge', 0.85]]) {
        // The boxes of the words as laid out, one per line.
        const laid = await page.evaluate((want) => {
          const stage = document.querySelector('[data-testid=preview-stage]').getBoundingClientRect();
          const walker = document.createTreeWalker(document.querySelector('[data-testid=preview-stage]'), NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) {
            if (walker.currentNode.textContent !== want) continue;
            const range = document.createRange();
            range.selectNodeContents(walker.currentNode);
            const rects = [...range.getClientRects()].filter((r) => r.width > 0);
            const centre = (Math.min(...rects.map((r) => r.left)) + Math.max(...rects.map((r) => r.right))) / 2;
            return { lines: rects.length, centre: (centre - stage.left) / stage.width };
          }
          return null;
        }, text);
        assert.equal(laid?.lines, 1, `${aspect}: "${text}" on ${laid?.lines} lines`);
        assert.ok(Math.abs(laid.centre - x) < 0.005, `${aspect}: "${text}" centred at ${laid.centre}`);
      }
      await page.close();
    }
  });

  it('a mosaic\'s knob puts the corner of the box the export crops under the pointer, next to an edge too', async () => {
    // Aspect and centre; the knob is dragged a quarter of the box left and up.
    const cases = [['16:9', [0.5, 0.5]], ['16:9', [0.95, 0.95]], ['9:16', [0.97, 0.03]]];
    for (const [aspect, [x, y]] of cases) {
      const clips = [clip('a', 0, 2), overlay('m', 'mosaic', 0, JSON.stringify({ shape: 'rect', w: 0.3, h: 0.3 }), { pos_x: x, pos_y: y })];
      const page = await openEditor({ aspect, timeline: { clips, tracks: [track(0), track(1, { kind: 'mosaic' })] } });
      await waitPicture(page, 'red');
      await clickRuler(page, 0.5);
      const box = () => page.getByTestId('mosaic-box').boundingBox();
      const b0 = await box();
      await page.mouse.click(b0.x + b0.width / 2, b0.y + b0.height / 2);
      const knob = await page.getByTestId('mosaic-box').locator('.cursor-nwse-resize').boundingBox();
      const [kx, ky] = [knob.x + knob.width / 2, knob.y + knob.height / 2];
      await page.mouse.move(kx, ky);
      await page.mouse.down();
      const [dx, dy] = [-b0.width / 4, -b0.height / 4];
      await page.mouse.move(kx + dx, ky + dy, { steps: 4 });
      await page.mouse.up();
      const b1 = await box();
      const got = [b1.x + b1.width, b1.y + b1.height, b1.x + b1.width / 2, b1.y + b1.height / 2];
      const want = [kx + dx, ky + dy, b0.x + b0.width / 2, b0.y + b0.height / 2];
      assert.ok(got.every((v, i) => Math.abs(v - want[i]) < 2), `${aspect} at ${x}, ${y}: corner and centre ${got.map(Math.round)} for ${want.map(Math.round)}`);
      await page.close();
    }
  });

  it('an overlay moves by the pointer\'s travel past the slop, never on a click, and Escape puts it back', async () => {
    const clips = [
      clip('a', 0, 2),
      overlay('t', 'text', 0, JSON.stringify({ content: 'A fairly long title here', size: 0.06 })),
      overlay('m', 'mosaic', 0, JSON.stringify({ shape: 'rect', w: 0.4, h: 0.4 }), { track: 2, pos_x: 0.3, pos_y: 0.3 }),
    ];
    const page = await openEditor({ timeline: { clips, tracks: [track(0), track(1, { kind: 'text' }), track(2, { kind: 'mosaic' })] } });
    await waitPicture(page, 'red');
    await clickRuler(page, 0.5);
    const look = () => page.getByTestId('editor-save').getAttribute('data-variant');
    const text = () => page.getByTestId('preview-text').boundingBox();
    const mosaic = () => page.getByTestId('mosaic-box').boundingBox();
    /** Presses at (x, y) and moves through `path` (offsets from the press), leaving the button down. */
    const press = async (x, y, path) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (const [dx, dy] of path) await page.mouse.move(x + dx, y + dy, { steps: 2 });
    };
    // A click near a text's edge with a 1-pixel wobble.
    const t0 = await text();
    await press(t0.x + 4, t0.y + t0.height / 2, [[1, 0]]);
    await page.mouse.up();
    assert.deepEqual(await text(), t0);
    // A mosaic pressed near its corner and dragged follows the pointer's travel; Escape puts it back.
    const m0 = await mosaic();
    await press(m0.x + 5, m0.y + 5, [[15, 0], [30, 0]]);
    const m1 = await mosaic();
    assert.ok(Math.abs(m1.x - (m0.x + 30)) < 1 && Math.abs(m1.y - m0.y) < 1, `mosaic at ${JSON.stringify(m1)} from ${JSON.stringify(m0)}`);
    await page.keyboard.press('Escape');
    assert.deepEqual(await mosaic(), m0);
    await page.mouse.move(m0.x + 60, m0.y + 5, { steps: 2 });
    await page.mouse.up();
    assert.deepEqual(await mosaic(), m0);
    // The selected mosaic's resize knob touched with a wobble.
    const knob = await page.getByTestId('mosaic-box').locator('.cursor-nwse-resize').boundingBox();
    await press(knob.x + knob.width / 2, knob.y + knob.height / 2, [[1, 1]]);
    await page.mouse.up();
    assert.deepEqual(await mosaic(), m0);
    assert.equal(await look(), 'secondary');
    // A text dragged 40 px right moves 40 px.
    await press(t0.x + 4, t0.y + t0.height / 2, [[20, 0], [40, 0]]);
    await page.mouse.up();
    const t1 = await text();
    assert.ok(Math.abs(t1.x - (t0.x + 40)) < 1 && Math.abs(t1.y - t0.y) < 1, `text at ${JSON.stringify(t1)} from ${JSON.stringify(t0)}`);
    assert.equal(await look(), 'primary');
    await page.close();
  });
});

describe('clip gestures', () => {
  const twoTracks = { clips: [clip('a', 1, 2)], tracks: [track(0), track(1)] };

  it('a clip dragged onto another track stops following on release outside the lanes', async () => {
    const page = await openEditor({ timeline: twoTracks });
    const r = await block(page, 'a').boundingBox();
    // Rows are drawn highest track first: track 0 is the second row, 40 px below track 1.
    assert.equal((await box(page, 'a')).top, 44);
    await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await page.mouse.down();
    await page.mouse.move(r.x + r.width / 2 + 80, r.y - 30, { steps: 5 });
    const moved = await box(page, 'a');
    assert.deepEqual([moved.top, moved.left], [4, 120]);
    // Released over the preview, far from the lanes.
    const stage = await page.getByTestId('preview').boundingBox();
    await page.mouse.move(stage.x + 10, stage.y + 10, { steps: 5 });
    await page.mouse.up();
    const dropped = await box(page, 'a');
    await page.mouse.move(r.x + 300, r.y + 20, { steps: 5 });
    assert.deepEqual(await box(page, 'a'), dropped);
    await page.close();
  });

  it('Escape ends a drag and puts the clip back where it was', async () => {
    const page = await openEditor({ timeline: twoTracks });
    const r = await block(page, 'a').boundingBox();
    const before = await box(page, 'a');
    await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await page.mouse.down();
    await page.mouse.move(r.x + r.width / 2 + 80, r.y - 30, { steps: 4 });
    assert.notDeepEqual(await box(page, 'a'), before);
    await page.keyboard.press('Escape');
    assert.deepEqual(await box(page, 'a'), before);
    await page.mouse.move(r.x + r.width / 2 + 200, r.y + r.height / 2, { steps: 4 });
    assert.deepEqual(await box(page, 'a'), before);
    await page.mouse.up();
    assert.equal(await page.getByTestId('editor-save').getAttribute('data-variant'), 'secondary');
    await page.close();
  });

  it('a click with a 1-pixel wobble moves no clip, even next to the playhead', async () => {
    // b starts 4 px after the playhead: a drag of 1 px would snap it there.
    const page = await openEditor({ timeline: { clips: [clip('a', 0, 1), clip('b', 2.1, 1, blue)], tracks: [track(0)] } });
    await clickRuler(page, 2);
    const before = await box(page, 'b');
    const r = await block(page, 'b').boundingBox();
    for (const [dx, dy] of [[1, 0], [-1, 1], [2, -2]]) {
      await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
      await page.mouse.down();
      await page.mouse.move(r.x + r.width / 2 + dx, r.y + r.height / 2 + dy);
      await page.mouse.up();
      assert.deepEqual(await box(page, 'b'), before, `a wobble of ${dx},${dy} px`);
    }
    assert.equal(await page.getByTestId('editor-save').getAttribute('data-variant'), 'secondary');
    await page.close();
  });

  /** Presses at (x, y), moves through `path` (offsets from the press) and lets go. */
  const pressAndMove = async (page, x, y, path) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (const [dx, dy = 0] of path) await page.mouse.move(x + dx, y + dy, { steps: 2 });
    await page.mouse.up();
  };

  it('both trim handles at a cut can be dragged from their middle', async () => {
    const clips = [clip('a', 0, 2), clip('b', 2, 2, { ...blue, src_duration: 4 })];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    const a = await block(page, 'a').boundingBox();
    const mid = a.y + a.height / 2;
    await pressAndMove(page, a.x + a.width - 3, mid, [[-20]]);
    assert.deepEqual(await box(page, 'a'), { top: 4, left: 0, width: 60 });
    assert.deepEqual(await box(page, 'b'), { top: 4, left: 80, width: 80 });
    const b = await block(page, 'b').boundingBox();
    await pressAndMove(page, b.x + 3, mid, [[20]]);
    assert.deepEqual(await box(page, 'b'), { top: 4, left: 100, width: 60 });
    await page.close();
  });

  it('a one-frame clip touched by 1 px at either handle keeps its in and out, and shows its real length', async () => {
    // 0.04 s of footage from 3 s on, with footage on both sides and no neighbour within 8 px.
    const frame = clip('f', 1, 0.04, { in_s: 3, out_s: 3.04, src_duration: 10 });
    const page = await openEditor({ timeline: { clips: [clip('a', 0, 0.5), frame, clip('n', 1.5, 1)], tracks: [track(0)] } });
    await clickRuler(page, 6);
    const f = await block(page, 'f').boundingBox();
    const mid = f.y + f.height / 2;
    // Past the drag slop and back to 1 px off the press point.
    await pressAndMove(page, f.x + 3, mid, [[10], [1]]);
    await pressAndMove(page, f.x + f.width - 3, mid, [[-10], [-1]]);
    assert.match(await block(page, 'f').textContent(), /0\.04s/);
    await page.getByTestId('editor-save').click();
    await page.getByRole('status').filter({ hasText: '时间线已保存' }).first().waitFor({ timeout: T });
    const [sent] = await commandCalls(page, 'edit_save');
    assert.deepEqual(sent.args.clips.map((c) => [c.start_s, c.in_s, c.out_s]), [[0, 0, 0.5], [1, 3, 3.04], [1.5, 0, 1]]);
    await page.close();
  });

  it('a clip dropped with its start exactly on a neighbour\'s end stays there', async () => {
    // At m's drop its end lies 5 px before y's start; its start is exactly on x's end.
    const clips = [clip('x', 0, 2), clip('y', 4.125, 1, blue), clip('m', 8, 2)];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    const m = await block(page, 'm').boundingBox();
    await pressAndMove(page, m.x + m.width / 2, m.y + m.height / 2, [[-100], [-240]]);
    assert.deepEqual(await box(page, 'm'), { top: 4, left: 80, width: 80 });
    await page.close();
  });

  it('a touch the lanes take for a scroll leaves the clip where it was, and a finger drags an overlay by its travel', async () => {
    /** A finger put down at (x, y) and moved 20 times by (dx, dy) before it lifts. */
    const swipe = async (page, x, y, dx, dy) => {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      for (let i = 1; i <= 20; i++) {
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + i * dx, y: y + i * dy }] });
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(true))));
      }
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    const title = clip('t', 0, 1, { kind: 'text', track: 1, file_path: '', text: JSON.stringify({ content: 'A fairly long title here', size: 0.06 }) });
    const clips = [...Array.from({ length: 40 }, (_, i) => clip(`c${i}`, i * 3, 2)), title];
    const page = await openEditor({ timeline: { clips, tracks: [track(0), track(1, { kind: 'text' })] } });
    await waitPicture(page, 'red');
    await clickRuler(page, 0.5);
    const lanes = page.getByTestId('editor-lanes');
    const before = await box(page, 'c3');
    const r = await block(page, 'c3').boundingBox();
    await swipe(page, r.x + r.width / 2, r.y + r.height / 2, -5, 0);
    await page.waitForFunction(() => document.querySelector('[data-testid=editor-lanes]').scrollLeft > 0, null, { timeout: T });
    assert.deepEqual(await box(page, 'c3'), before);
    assert.equal(await page.getByTestId('editor-save').getAttribute('data-variant'), 'secondary');
    await lanes.evaluate((e) => (e.scrollLeft = 0));
    const t0 = await page.getByTestId('preview-text').boundingBox();
    await swipe(page, t0.x + 10, t0.y + t0.height / 2, -5, 2);
    const t1 = await page.getByTestId('preview-text').boundingBox();
    assert.ok(Math.abs(t1.x - (t0.x - 100)) < 1 && Math.abs(t1.y - (t0.y + 40)) < 1, `text at ${JSON.stringify(t1)} from ${JSON.stringify(t0)}`);
    await page.close();
  });

  it('trims of a clip sharing its start with another keep its length and place', async () => {
    const clips = [clip('twin', 5, 2), clip('c', 5, 3, { src_duration: 10 })];
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    const dragHandle = async (side, dx) => {
      const r = await block(page, 'c').boundingBox();
      const x = side === 'right' ? r.x + r.width - 3 : r.x + 3;
      await page.mouse.move(x, r.y + r.height / 2);
      await page.mouse.down();
      await page.mouse.move(x + dx, r.y + r.height / 2, { steps: 2 });
      await page.mouse.up();
    };
    await dragHandle('right', 10);
    assert.deepEqual(await box(page, 'c'), { top: 4, left: 200, width: 130 });
    await dragHandle('left', 10);
    assert.deepEqual(await box(page, 'c'), { top: 4, left: 210, width: 120 });
    assert.deepEqual(await box(page, 'twin'), { top: 4, left: 200, width: 80 });
    await page.close();
  });
});

describe('long timelines', () => {
  /** The colour of the picture each drawn block shows: red, blue, or null while it has none. */
  const blockPictures = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-clip]')].map((b) => {
    const img = b.querySelector('img[data-still]');
    if (!img || !img.complete || img.naturalWidth === 0) return [b.dataset.clip, null];
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const [r, , bl] = ctx.getImageData(c.width / 2, c.height / 2, 1, 1).data;
    return [b.dataset.clip, r > 150 ? 'red' : bl > 150 ? 'blue' : 'other'];
  })));

  it('blocks show stills of their files, drawn only near the view, without a video per block', async () => {
    // 300 clips of 1 s from two files: 12,000 px of lanes at zoom 40.
    const clips = Array.from({ length: 300 }, (_, i) => clip(`c${i}`, i, 1, { in_s: (i % 4) * 0.25, out_s: (i % 4) * 0.25 + 1, ...(i % 2 ? blue : {}) }));
    const page = await openEditor({ timeline: { clips, tracks: [track(0)] } });
    await block(page, 'c0').waitFor({ timeout: T });
    const want = (id) => (Number(id.slice(1)) % 2 ? 'blue' : 'red');
    const allShown = async () => {
      const seen = await blockPictures(page);
      return Object.entries(seen).every(([id, colour]) => colour === want(id)) && seen;
    };
    let seen;
    const start = Date.now();
    while (!(seen = await allShown()) && Date.now() - start < T) await page.waitForTimeout(100);
    assert.ok(seen, `block pictures: ${JSON.stringify(await blockPictures(page))}`);
    const drawn = Object.keys(seen).length;
    assert.ok(drawn > 20 && drawn < 150, `${drawn} blocks drawn`);
    // The lanes hold no video of their own: the preview's is the page's only one.
    assert.equal(await page.locator('[data-testid=editor-lanes] video').count(), 0);
    // Scrolled to the end, the last blocks are drawn and show their pictures too.
    await page.getByTestId('editor-lanes').evaluate((e) => (e.scrollLeft = e.scrollWidth));
    await block(page, 'c299').waitFor({ timeout: T });
    assert.equal(await block(page, 'c0').count(), 0);
    const again = Date.now();
    while (!(seen = await allShown()) && Date.now() - again < T) await page.waitForTimeout(100);
    assert.ok(seen && seen.c299 === 'blue', `block pictures after the scroll: ${JSON.stringify(await blockPictures(page))}`);
    await page.close();
  });

  it('a long timeline opens drawing only the blocks near the view, never all of them first', async () => {
    const clips = Array.from({ length: 2000 }, (_, i) => clip(`c${i}`, i, 1));
    const page = await openEditor({ holdLoad: true, timeline: { clips, tracks: [track(0)] } });
    await page.waitForFunction(() => typeof window.__finishLoad === 'function', null, { timeout: T });
    // Blocks taken out of the page from the load on: a first drawing of every block is thrown away at once.
    await page.evaluate(() => {
      window.__removed = 0;
      new MutationObserver((changes) => {
        for (const ch of changes) window.__removed += [...ch.removedNodes].filter((n) => n.matches?.('[data-clip]')).length;
      }).observe(document.body, { childList: true, subtree: true });
      window.__finishLoad();
    });
    await block(page, 'c0').waitFor({ timeout: T });
    const [removed, drawn] = await page.evaluate(() => [window.__removed, document.querySelectorAll('[data-clip]').length]);
    assert.ok(drawn > 20 && drawn < 150, `${drawn} blocks drawn`);
    assert.equal(removed, 0);
    await page.close();
  });

  it('the pictures of blocks in view are made before those of blocks drawn beside the view', async () => {
    // 400 clips of 1 s, each from its own time of one of two files: every block needs a still of its own.
    const clips = Array.from({ length: 400 }, (_, i) => clip(`c${i}`, i, 1, { in_s: i * 0.002, out_s: i * 0.002 + 1, ...(i % 2 ? blue : {}) }));
    const page = await openEditor({ holdLoad: true, timeline: { clips, tracks: [track(0)] } });
    await page.waitForFunction(() => typeof window.__finishLoad === 'function', null, { timeout: T });
    // The blocks in the order their pictures arrive.
    await page.evaluate(() => {
      window.__made = [];
      new MutationObserver((changes) => {
        for (const ch of changes) {
          for (const n of ch.addedNodes) if (n.matches?.('img[data-still]')) window.__made.push(n.closest('[data-clip]').dataset.clip);
        }
      }).observe(document.body, { childList: true, subtree: true });
      window.__finishLoad();
    });
    // The blocks drawn, and those of them in view.
    const blocks = () => page.evaluate(() => {
      const lanes = document.querySelector('[data-testid=editor-lanes]').getBoundingClientRect();
      const all = [...document.querySelectorAll('[data-clip]')];
      const inView = all.filter((b) => {
        const r = b.getBoundingClientRect();
        return r.right > lanes.left && r.left < lanes.right;
      });
      return { drawn: all.map((b) => b.dataset.clip), inView: inView.map((b) => b.dataset.clip) };
    });
    const firstMade = async (where) => {
      const { drawn, inView } = await blocks();
      await page.waitForFunction((ids) => ids.every((id) => window.__made.includes(id)), inView, { timeout: T });
      // Pictures of blocks drawn before are left out: they may have come in while the view moved.
      const made = (await page.evaluate(() => window.__made.splice(0))).filter((id) => drawn.includes(id));
      assert.deepEqual(made.slice(0, inView.length).sort(), [...inView].sort(), `${where}: ${inView.length} blocks in view, pictures made in the order ${made.join(' ')}`);
    };
    await block(page, 'c0').waitFor({ timeout: T });
    await firstMade('at the start');
    // A jump far along: every block drawn there is new.
    await page.getByTestId('editor-lanes').evaluate((e) => (e.scrollLeft = 8000));
    await page.waitForFunction(() => !document.querySelector('[data-clip="c0"]'), null, { timeout: T });
    await firstMade('after a jump');
    await page.close();
  });
});

describe('stage and save', () => {
  it('the stage keeps the project\'s aspect ratio in a narrow window', async () => {
    for (const [aspect, ratio] of [['16:9', 16 / 9], ['9:16', 9 / 16]]) {
      const page = await openEditor({ aspect, timeline: { clips: [clip('a', 0, 2)], tracks: [track(0)] } }, { viewport: { width: 760, height: 1000 } });
      await waitPicture(page, 'red');
      const stage = await page.getByTestId('preview-stage').boundingBox();
      const area = await page.getByTestId('preview').boundingBox();
      assert.ok(Math.abs(stage.width / stage.height - ratio) < 0.02, `${aspect}: ${stage.width}x${stage.height}`);
      assert.ok(stage.width <= area.width + 0.5 && stage.height <= area.height + 0.5);
      assert.ok(Math.abs(stage.width - area.width) < 1 || Math.abs(stage.height - area.height) < 1, 'the stage fills the area one way');
      await page.close();
    }
  });

  it('Save takes the primary look while unsaved, and again after edits made during a save', async () => {
    const page = await openEditor({ holdSave: true, timeline: { clips: [clip('a', 0, 2)], tracks: [track(0)] } });
    const save = page.getByTestId('editor-save');
    const look = () => save.getAttribute('data-variant');
    await block(page, 'a').waitFor({ timeout: T });
    assert.equal(await look(), 'secondary');
    await playButton(page, '文字').click();
    assert.equal(await look(), 'primary');
    await save.click();
    await page.waitForFunction(() => typeof window.__finishSave === 'function', null, { timeout: T });
    await playButton(page, '马赛克').click();
    await finishSave(page);
    await page.getByRole('status').filter({ hasText: '时间线已保存' }).first().waitFor({ timeout: T });
    assert.equal(await look(), 'primary');
    const [sent] = await commandCalls(page, 'edit_save');
    assert.deepEqual(sent.args.clips.map((c) => c.kind), ['av', 'text']);
    await save.click();
    await finishSave(page);
    await page.waitForFunction(() => document.querySelector('[data-testid=editor-save]').dataset.variant === 'secondary', null, { timeout: T });
    await page.close();
  });
});

describe('look', () => {
  it('selecting a clip with controls moves nothing in the toolbar', async () => {
    const clips = [clip('a', 0, 2), clip('t', 0, 1, { kind: 'text', track: 1, file_path: '', text: '{"content":"标题"}' })];
    const page = await openEditor({ timeline: { clips, tracks: [track(0), track(1, { kind: 'text' })] } }, { viewport: { width: 1000, height: 800 } });
    const toolbar = page.getByTestId('editor-toolbar');
    await block(page, 't').waitFor({ timeout: T });
    const places = () => toolbar.locator('button').evaluateAll((bs) => bs.map((b) => {
      const r = b.getBoundingClientRect();
      return `${b.textContent}@${Math.round(r.left)},${Math.round(r.top)}`;
    }));
    const height = async () => (await toolbar.boundingBox()).height;
    const [before, tall] = [await places(), await height()];
    await block(page, 't').click();
    await page.getByTestId('text-inspector').waitFor({ timeout: T });
    assert.equal(await height(), tall);
    assert.deepEqual((await places()).slice(0, before.length), before);
    await page.close();
  });

  it('at 1024 px every control of each selection is in view and the zoom buttons stay put', async () => {
    const overlay = { file_path: '', src_duration: 0 };
    const clips = [
      clip('v', 0, 2),
      clip('au', 0, 2, { kind: 'audio', track: -1 }),
      clip('t', 0, 1, { ...overlay, kind: 'text', track: 1, text: '{"content":"标题"}' }),
      clip('m', 0, 1, { ...overlay, kind: 'mosaic', track: 2, text: '{}' }),
      clip('s', 0, 1, { ...overlay, kind: 'subtitle', track: 3, text: '你好' }),
    ];
    const tracks = [track(-1, { kind: 'audio' }), track(0), track(1, { kind: 'text' }), track(2, { kind: 'mosaic' }), track(3, { kind: 'subtitle' })];
    for (const lang of ['zh-CN', 'en-US']) {
      const page = await openEditor({ timeline: { clips, tracks } }, { lang, viewport: { width: 1024, height: 768 } });
      await block(page, 's').waitFor({ timeout: T });
      // Every control's box, and whether it lies wholly inside the toolbar and the window.
      const controls = () => page.getByTestId('editor-toolbar').evaluate((bar) => {
        const outer = bar.getBoundingClientRect();
        return [...bar.querySelectorAll('button, input, select')].map((e) => {
          const r = e.getBoundingClientRect();
          let inside = r.left >= outer.left && r.right <= outer.right && r.right <= window.innerWidth && r.width > 0;
          for (let p = e.parentElement; p && p !== bar.parentElement; p = p.parentElement) {
            const b = p.getBoundingClientRect();
            if (getComputedStyle(p).overflowX !== 'visible' && (r.left < b.left || r.right > b.right + 0.5)) inside = false;
          }
          return { name: e.title || e.textContent || e.getAttribute('placeholder') || e.type, left: r.left, top: r.top, inside };
        });
      });
      const zooms = async () => (await controls()).filter((c) => c.name === '-' || c.name === '+').map((c) => `${c.left},${c.top}`);
      const rest = await zooms();
      for (const id of ['v', 'au', 't', 'm', 's']) {
        await block(page, id).click();
        const out = (await controls()).filter((c) => !c.inside).map((c) => c.name);
        assert.deepEqual(out, [], `${lang}, ${id} selected: controls out of view`);
        assert.deepEqual(await zooms(), rest, `${lang}, ${id} selected: the zoom buttons moved`);
      }
      await page.close();
    }
  });
});

describe('take cards', () => {
  function shotFakes(api) {
    api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', episode_count: 1, asset_count: 0 }));
    api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
    api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
    api.handle('storage_root', () => '/data/media');
    api.handle('episode_list', () => [{ id: 'e1', project_id: 'abc', no: 1, title: '雨夜', status: 'planning', shot_count: 1 }]);
    api.handle('shot_list', () => [{
      id: 's1', episode_id: 'e1', scene_no: 1, shot_no: 1, order_key: '0', duration_s: 5, action_prompt: '动作', dialogue: null,
      gen_mode: 't2v', selected_take_id: 'b', assets: [], take_count: 2, last_task_status: null,
    }]);
    api.handle('settings_get', () => ({ model_video: '' }));
    api.handle('ai_models', () => ({ video: [] }));
    api.handle('asset_list', () => []);
    api.handle('shot_compose_prompt', () => ({ text: 'p', segments: [], ref_images: [], ref_limit: 4, truncated: [] }));
    api.handle('take_list', () => [
      { id: 'b', shot_id: 's1', task_id: 't', file_path: 'abc/blue.webm' },
      { id: 'a', shot_id: 's1', task_id: 't', file_path: 'abc/red.webm' },
    ]);
    api.handle('ai_estimate', () => ({ credits: 10, balance: 100, sufficient: true }));
  }

  it('every take shows its first frame before it is played', async () => {
    const page = await open({ hash: '/p/abc/shots?ep=e1', session: signedIn(), media: true, fakes: shotFakes });
    const videos = page.getByTestId('take-video');
    await videos.nth(1).waitFor({ timeout: T });
    const colours = await page.waitForFunction(() => {
      const out = [...document.querySelectorAll('[data-testid=take-video]')].map((v) => {
        if (v.readyState < 2 || v.seeking || !v.paused) return null;
        const c = document.createElement('canvas');
        c.width = v.videoWidth;
        c.height = v.videoHeight;
        const ctx = c.getContext('2d');
        ctx.drawImage(v, 0, 0);
        const [r, , b] = ctx.getImageData(c.width / 2, c.height / 2, 1, 1).data;
        return r > 150 ? 'red' : b > 150 ? 'blue' : 'black';
      });
      return out.every((x) => x !== null) && out;
    }, null, { timeout: T });
    assert.deepEqual(await colours.jsonValue(), ['blue', 'red']);
    const looks = await videos.evaluateAll((vs) => vs.map((v) => `${v.controls}:${v.preload}:${v.className}`));
    assert.equal(new Set(looks).size, 1);
    // A take played to its end goes back to its first frame, at rest like the other.
    await videos.nth(0).evaluate((v) => {
      v.muted = true;
      v.addEventListener('ended', () => (window.__takeEnded = true), { once: true });
      return v.play();
    });
    await page.waitForFunction(() => {
      const v = document.querySelector('[data-testid=take-video]');
      return window.__takeEnded && v.paused && !v.ended && v.currentTime === 0 && v.readyState >= 2;
    }, null, { timeout: T });
    await page.close();
  });
});
