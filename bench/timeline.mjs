// The timeline bench: in the real window, the editor holds timelines of 20,
// 250 and 1,000 clips cut from ten video files made here; for each it prints
// how long the clip pictures in view took, the frame times (median and
// longest) while the lanes scroll (back and forth over the stretch every size
// has, then onwards) and while a clip is dragged in 60 steps,
// and the threads and memory of the web process; then the medians against
// the 20-clip timeline's. Goals: a median frame at most 1.5× the 20-clip one
// and no frame over 100 ms (on a calm machine; the load average is printed).
// Runs under a virtual display: see `make bench`. Usage: node bench/timeline.mjs BUILD_DIR [SIZES...]
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { startWalk } from '../tests/e2e/support/walk.mjs';
import { waitFor } from '../tests/e2e/support/processes.mjs';

const build = resolve(process.argv[2] ?? 'build');
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [20, 250, 1000];
const SOURCES = 10;
const SOURCE_S = 20;
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2 : NaN;
};

/** Ten 20 s files of moving test pictures, each its own colour, in the media folder under `folder`. */
function makeSources(mediaDir, folder) {
  mkdirSync(join(mediaDir, folder), { recursive: true });
  return Array.from({ length: SOURCES }, (_, k) => {
    const rel = `${folder}/src${k}.mp4`;
    execFileSync('ffmpeg', [
      '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=320x180:d=${SOURCE_S}:r=25`,
      '-vf', `hue=h=${k * 36}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-pix_fmt', 'yuv420p', join(mediaDir, rel),
    ], { timeout: 120000 });
    return rel;
  });
}

/** `n` clips of 2 s on one track, back to back, each from one of the files at its own time. */
function timeline(n, sources) {
  const clips = Array.from({ length: n }, (_, i) => {
    const inS = (i * 1.7) % (SOURCE_S - 2);
    return {
      take_id: '', file_path: sources[i % sources.length], duration_s: SOURCE_S, track: 0, start_s: i * 2, in_s: inS, out_s: inS + 2,
      transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5,
    };
  });
  return { clips, tracks: [{ idx: 0, kind: 'video', locked: 0, muted: 0 }] };
}

/** Threads and resident MiB of the web processes below the driver. */
function webProcess(app) {
  let threads = 0;
  let rssKb = 0;
  for (const pid of app.processes('WebKitWebProces')) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      threads += Number(/Threads:\s+(\d+)/.exec(status)?.[1] ?? 0);
      rssKb += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { threads, rssMiB: rssKb / 1024 };
}

/** Starts keeping the time of every frame the page draws. */
const recordFrames = (walk) => walk.run(() => {
  // Each recording has its own number, so a frame still pending from the last one adds nothing.
  const run = (window.__recording = (window.__recording ?? 0) + 1);
  window.__frames = [];
  const tick = (t) => {
    if (window.__recording !== run) return;
    window.__frames.push(t);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;
});

/** Stops keeping frames and answers the times between them, in ms. */
const frameTimes = (walk) => walk.run(() => {
  window.__recording += 1;
  const f = window.__frames;
  return f.slice(1).map((t, i) => t - f[i]);
});

/** The clip pictures in view that have loaded, and how many blocks are in view. */
const picturesInView = (walk) => walk.run(() => {
  const lanes = document.querySelector('[data-testid=editor-lanes]').getBoundingClientRect();
  const inView = [...document.querySelectorAll('[data-clip]')].filter((b) => {
    const r = b.getBoundingClientRect();
    return r.right > lanes.left + 92 && r.left < lanes.right;
  });
  const ready = inView.filter((b) => b.querySelector('img[data-still]')?.complete);
  return { ready: ready.length, inView: inView.length };
});

async function measure(walk, app, project, n, sources, shotName) {
  await walk.command('edit_save', { projectId: project, ...timeline(n, sources) });
  await walk.go(`/p/${project}/shots`);
  await walk.find('[data-screen=ShotsScreen]');
  const opened = Date.now();
  await walk.go(`/p/${project}/editor`);
  await waitFor(`${n} clips in the lanes`, () => walk.run((last) => !!document.querySelector(`[data-testid=editor-lanes]`) && document.querySelectorAll('[data-clip]').length > 0 && document.querySelector('[data-testid=editor-time]')?.textContent.endsWith(last), `/ ${String(Math.floor(n * 2 / 60)).padStart(2, '0')}:${String((n * 2) % 60).padStart(2, '0')}`), 60000);
  await waitFor('the pictures in view', async () => {
    const p = await picturesInView(walk);
    return p.inView > 0 && p.ready === p.inView;
  }, 120000);
  const picturesMs = Date.now() - opened;
  await walk.screenshot(shotName);

  // Scroll, as a wheel or a scroll bar drives it, 40 px a frame for 120 frames:
  // back and forth over the first 560 px, which every size has, then onwards
  // through the timeline (where blocks come into view and others go).
  const scrollFrames = async (bounce) => {
    await recordFrames(walk);
    await walk.run((back) => new Promise((done) => {
      const lanes = document.querySelector('[data-testid=editor-lanes]');
      let steps = 0;
      const step = () => {
        const leg = Math.floor(steps / 14);
        lanes.scrollLeft += back && leg % 2 === 1 ? -40 : 40;
        if (++steps < 120) requestAnimationFrame(step);
        else requestAnimationFrame(() => done(true));
      };
      lanes.scrollLeft = 0;
      requestAnimationFrame(step);
    }), bounce);
    return frameTimes(walk);
  };
  const scroll = await scrollFrames(true);
  const onwards = await scrollFrames(false);
  await walk.run(() => {
    document.querySelector('[data-testid=editor-lanes]').scrollLeft = 0;
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));
  });

  // Drag: the second clip pressed in its middle and moved 60 steps of 4 px, one per 16 ms.
  const at = await walk.run(() => {
    const r = document.querySelectorAll('[data-clip]')[1].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await recordFrames(walk);
  const started = Date.now();
  await app.command('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: at.x, y: at.y, origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        ...Array.from({ length: 60 }, (_, i) => ({ type: 'pointerMove', x: at.x + (i + 1) * 4, y: at.y, origin: 'viewport', duration: 16 })),
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await app.command('DELETE', '/actions');
  const dragMs = Date.now() - started;
  const drag = await frameTimes(walk);
  return { n, picturesMs, scroll, onwards, drag, dragMs, ...webProcess(app) };
}

console.log(`timeline bench: ${sizes.join(', ')} clips, load average at start ${load()}`);
const { walk, app, stop } = await startWalk(join(build, 'vistora'));
const results = [];
try {
  await walk.signIn('bench@vistora.test', 'bench-pass-1');
  const project = (await walk.command('project_create', { input: { title: 'bench', aspect_ratio: '16:9' } })).id;
  const mediaDir = await walk.command('storage_root');
  const sources = makeSources(mediaDir, `${project}/bench`);
  for (const n of sizes) {
    const r = await measure(walk, app, project, n, sources, `timeline-bench-${n}`);
    results.push(r);
    console.log(`  ${String(n).padStart(5)} clips: pictures in view after ${r.picturesMs} ms; scroll frames median ${median(r.scroll).toFixed(1)} ms, longest ${Math.max(...r.scroll).toFixed(0)} ms; onwards median ${median(r.onwards).toFixed(1)} ms, longest ${Math.max(...r.onwards).toFixed(0)} ms; drag ${r.dragMs} ms, frames median ${median(r.drag).toFixed(1)} ms, longest ${Math.max(...r.drag).toFixed(0)} ms; web process ${r.threads} threads, ${r.rssMiB.toFixed(0)} MiB (load ${load()})`);
  }
} finally {
  await stop();
}
const base = results.find((r) => r.n === 20) ?? results[0];
let missed = false;
console.log(`load average at end ${load()}`);
console.log(`${'clips'.padStart(6)} ${'scroll median'.padStart(14)} ${'ratio'.padStart(6)} ${'longest'.padStart(8)} ${'drag median'.padStart(12)} ${'ratio'.padStart(6)} ${'longest'.padStart(8)}  goal: ratio ≤ 1.5×, longest ≤ 100 ms`);
for (const r of results) {
  if (Math.max(...r.onwards) > 100) missed = true;
  const row = [];
  for (const kind of ['scroll', 'drag']) {
    const m = median(r[kind]);
    const ratio = m / median(base[kind]);
    const longest = Math.max(...r[kind]);
    if (ratio > 1.5 || longest > 100) missed = true;
    row.push(`${m.toFixed(1).padStart(kind === 'scroll' ? 14 : 12)} ${`${ratio.toFixed(2)}×`.padStart(6)} ${longest.toFixed(0).padStart(8)}`);
  }
  console.log(`${String(r.n).padStart(6)} ${row.join(' ')}`);
}
if (missed) {
  console.log('timeline bench: a goal was missed');
  process.exit(1);
}
