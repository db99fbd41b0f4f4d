// The virtual display as a whole, beyond what WebDriver sees of the page:
// native windows (dialogs) and pictures of the screen. Runs under xvfb-run, so
// DISPLAY names the suite's own display.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from './processes.mjs';
import { shotsDir } from './walk.mjs';

const SCREEN = { width: 1280, height: 1024 }; // as tests/e2e/run starts xvfb

/** Names of the mapped top-level windows, as xwininfo prints them. */
export function viewableWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)];
  return ids
    .filter(([, id]) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })))
    .map(([, , name]) => name);
}

/** Viewable top-level windows with their place and size. */
export function shownWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)]
    .map(([, id]) => execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }))
    .filter((info) => /Map State: IsViewable/.test(info))
    .map((info) => {
      const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
      return { id: /Window id: (0x[0-9a-f]+)/.exec(info)[1], x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') };
    });
}

/**
 * The largest shown window not among the ids in `before` and of dialog size,
 * or undefined: a native dialog (a tooltip may come up beside it).
 */
export function newDialog(before) {
  const area = (w) => w.width * w.height;
  return shownWindows().filter((w) => !before.has(w.id) && area(w) > 100000).sort((a, b) => area(b) - area(a))[0];
}

/** The screen's pixels as raw RGB. */
export function grabScreen() {
  return execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${SCREEN.width}x${SCREEN.height}`,
    '-i', process.env.DISPLAY, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20, timeout: 30000 });
}

/** The share of the raw RGB `pixels` that are exactly `rgb`. */
export function share(pixels, [r, g, b]) {
  let n = 0;
  for (let i = 0; i < pixels.length; i += 3) if (pixels[i] === r && pixels[i + 1] === g && pixels[i + 2] === b) n++;
  return n / (pixels.length / 3);
}

/** Waits until two pictures of the screen in a row are the same, and answers the last. */
export async function settledScreen(ms) {
  let previous = grabScreen();
  return waitFor('the screen to settle', async () => {
    const current = grabScreen();
    const same = current.equals(previous);
    previous = current;
    return same && current;
  }, ms);
}

/** Saves raw RGB `pixels` of the screen as NAME.png in the suite's picture folder; answers the path. */
export function saveShot(pixels, name) {
  const dir = shotsDir();
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-video_size',
    `${SCREEN.width}x${SCREEN.height}`, '-i', '-', '-frames:v', '1', file], { input: pixels, timeout: 30000 });
  return file;
}
