// The cut-out bench: in the real window, once the background-removal model's
// preload has ended, removes the background of a 1024 × 1024 picture in the
// image editor a few times in a row and prints how long each took, from the
// press of the button to the notice that it is done (what the user waits).
// The first removal after the preload is the one users meet; the later ones
// show what the engine's warmed-up code gives.
// Runs under a virtual display: see `make bench`. Usage: node bench/cutout.mjs BUILD_DIR [SESSIONS] [CUTS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startWalk } from '../tests/e2e/support/walk.mjs';
import { waitFor } from '../tests/e2e/support/processes.mjs';

const build = resolve(process.argv[2] ?? 'build');
const sessions = Number(process.argv[3] ?? 3);
const cuts = Number(process.argv[4] ?? 3);
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');

const scratch = mkdtempSync(join(tmpdir(), 'vistora-cutout-bench-'));
const picture = join(scratch, 'disc.png');
const inDisc = 'lt(hypot(X-512,Y-512),300)';
const channel = (disc, rest) => `'if(${inDisc},${disc},${rest})'`;
execFileSync('ffmpeg', [
  '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=1024x1024',
  '-vf', `format=rgb24,geq=r=${channel(235, 205)}:g=${channel(120, 205)}:b=${channel(30, 205)}`,
  '-frames:v', '1', '-f', 'image2', '-c:v', 'png', picture,
]);

/** One app session: the picture in the image editor, the preload over, then `cuts` removals; answers their times in ms. */
async function session() {
  const { walk, stop } = await startWalk(join(build, 'vistora'));
  try {
    await walk.signIn('bench@vistora.test', 'bench-pass-1');
    const project = await walk.command('project_create', { input: { title: 'bench', aspect_ratio: '9:16' } });
    await walk.go(`/p/${project.id}/assets`);
    await walk.find('[data-testid=assets-empty]');
    await walk.click('[data-testid=asset-new]');
    await walk.type('input[name=wizard-name]', 'bench');
    for (let i = 0; i < 3; i++) await walk.click('[data-testid=wizard-next]');
    await walk.click('[data-testid=wizard-add-picture]');
    await walk.find('[data-testid=image-editor]');
    await walk.dropFiles([picture]);
    await walk.find('[data-testid=image-editor] .reactEasyCrop_Image');
    await waitFor('the model preload to end', () => walk.run(() => performance.getEntriesByName('cutout-preload-end').length > 0), 120000);
    // Page times of each press of the button and of each "done" notice.
    await walk.run(() => {
      window.__cutoutPressed = [];
      window.__cutoutDone = [];
      document.addEventListener('click', (e) => e.target.closest?.('[data-testid=image-cutout]') && window.__cutoutPressed.push(performance.now()), true);
      const seen = new WeakSet();
      new MutationObserver(() => {
        for (const notice of document.querySelectorAll('[role=status][data-type=success]')) {
          if (seen.has(notice)) continue;
          seen.add(notice);
          window.__cutoutDone.push(performance.now());
        }
      }).observe(document.body, { subtree: true, childList: true });
      return true;
    });
    const times = [];
    for (let i = 0; i < cuts; i++) {
      await walk.click('[data-testid=image-cutout]');
      await waitFor(`cut-out ${i + 1}`, () => walk.run((n) => window.__cutoutDone.length > n, i), 120000);
      const [pressed, done] = await walk.run((n) => [window.__cutoutPressed[n], window.__cutoutDone[n]], i);
      times.push(done - pressed);
      await walk.find('[data-testid=image-cutout]', { text: 'AI 抠图' });
    }
    return times;
  } finally {
    await stop();
  }
}

console.log(`cut-out bench: ${sessions} sessions of ${cuts} removals of a 1024 × 1024 picture, load average at start ${load()}`);
const bySlot = Array.from({ length: cuts }, () => []);
try {
  for (let s = 0; s < sessions; s++) {
    const times = await session();
    times.forEach((t, i) => bySlot[i].push(t));
    console.log(`  session #${s + 1}: ${times.map((t) => `${t.toFixed(0)} ms`).join(', ')}`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[(xs.length - 1) >> 1];
console.log(`load average at end ${load()}`);
bySlot.forEach((xs, i) => console.log(`removal ${i + 1} after the preload (ms, median): ${median(xs).toFixed(0)}`));
