// The window bench: starts the app and a bare WebKitGTK window (same page
// scheme, bridge, size and background) in turn, and prints for each the first
// paint, the RSS of all its processes at 2, 10 and 30 s, its processor time
// from 10 to 30 s and the longest gap between drawn frames in the first 10 s,
// with the app's medians as ratios of the bare window's; and for the app, when
// the background-removal model's preload ended and the longest gap between
// frames while it ran.
// Runs under a virtual display: see `make bench`. Usage: node bench/window.mjs BUILD_DIR [PAIRS]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const pairs = Number(process.argv[3] ?? 5);
const probe = new URL('./frame_probe.js', import.meta.url).pathname;
const TICKS_PER_S = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tree(root) {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parent) if (ppid === out[i]) out.push(pid);
  return out;
}

/** RSS in MiB and processor seconds of `root` and everything below it. */
function usage(root) {
  let rssKb = 0;
  let ticks = 0;
  for (const pid of tree(root)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      rssKb += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return { rssMiB: rssKb / 1024, cpuS: ticks / TICKS_PER_S };
}

async function runOnce(kind) {
  const scratch = mkdtempSync(join(tmpdir(), `vistora-window-bench-${kind}-`));
  const home = join(scratch, 'home');
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    VISTORA_PAGE_PROBE: probe,
  };
  const [command, args] = kind === 'app' ? [join(build, 'vistora'), []] : [join(build, 'bare_window'), [probe, scratch]];
  const startedAt = performance.timeOrigin + performance.now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const at = async (s) => {
    await sleep(startedAt + s * 1000 - (performance.timeOrigin + performance.now()));
    return usage(child.pid);
  };
  const s2 = await at(2);
  const s10 = await at(10);
  const s30 = await at(30);
  for (const pid of tree(child.pid).reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  rmSync(scratch, { recursive: true, force: true });
  // The probe reports every figure so far each time: the last line holds them all.
  const lines = [...out.matchAll(/VISTORA-PROBE (\{.*\})/g)];
  const report = lines.length ? JSON.parse(lines[lines.length - 1][1]) : {};
  return {
    firstPaintMs: report.firstPaintAt ? report.firstPaintAt - startedAt : NaN,
    pageStartMs: report.pageStartAt ? report.pageStartAt - startedAt : NaN,
    rss2: s2.rssMiB,
    rss10: s10.rssMiB,
    rss30: s30.rssMiB,
    cpu10to30: s30.cpuS - s10.cpuS,
    frameGapMs: report.longestFrameGapMs ?? NaN,
    preloadEndS: (report.preloadEndMs ?? NaN) / 1000,
    preloadGapMs: report.preloadFrameGapMs ?? NaN,
  };
}

const median = (xs) => {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  return s.length ? (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2 : NaN;
};

// [key, label, digits, goal]; the preload's figures are the app's alone.
const FIGURES = [
  ['firstPaintMs', 'first paint (ms)', 0, '≤ 1.0×'],
  ['pageStartMs', '  of which before the page loads (ms)', 0, ''],
  ['rss2', 'RSS at 2 s (MiB)', 0, ''],
  ['rss10', 'RSS at 10 s (MiB)', 0, ''],
  ['rss30', 'RSS at 30 s (MiB)', 0, '≤ 1.25×'],
  ['cpu10to30', 'CPU 10-30 s (s)', 2, '≤ 2×'],
  ['frameGapMs', 'longest frame gap, first 10 s (ms)', 0, ''],
  ['preloadEndS', 'model preload ends at (s)', 1, 'before 10 s'],
  ['preloadGapMs', 'longest frame gap in the preload (ms)', 0, '≤ 100 ms'],
];

console.log(`window bench: ${pairs} pairs, load average at start ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const runs = { app: [], bare: [] };
for (let i = 0; i < pairs; i++) {
  for (const kind of ['app', 'bare']) {
    const r = await runOnce(kind);
    runs[kind].push(r);
    const shown = FIGURES.filter(([k]) => !Number.isNaN(r[k]) || kind === 'app');
    console.log(`  ${kind.padEnd(4)} #${i + 1}: ${shown.map(([k, , d]) => `${k} ${r[k].toFixed(d)}`).join(', ')}`);
  }
}
console.log(`load average at end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`${'figure (medians)'.padEnd(40)} ${'app'.padStart(8)} ${'bare'.padStart(8)} ${'ratio'.padStart(8)}  goal`);
for (const [key, label, digits, goal] of FIGURES) {
  const a = median(runs.app.map((r) => r[key]));
  const b = median(runs.bare.map((r) => r[key]));
  const bare = Number.isNaN(b) ? '—' : b.toFixed(digits);
  const ratio = Number.isNaN(b) ? '' : `${(a / b).toFixed(2)}×`;
  console.log(`${label.padEnd(40)} ${a.toFixed(digits).padStart(8)} ${bare.padStart(8)} ${ratio.padStart(8)}  ${goal}`);
}
