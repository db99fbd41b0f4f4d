/**
 * What the lanes and the preview stage show at a moment: zoom steps, ruler
 * ticks, time labels, the clip in the picture and the playback's next step.
 */
import { clipEnd, isLocked, outPoint, timelineLength, type Clip, type Track } from './timeline';

export const ZOOM_START = 40;
export const zoomOut = (z: number) => Math.max(12, z - 12);
export const zoomIn = (z: number) => Math.min(160, z + 12);

/** mm:ss of whole minutes and seconds (65.9 s reads 01:05). */
export function timeLabel(s: number): string {
  const whole = Math.max(0, Math.floor(s));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
}

/** Ruler ticks every 5 s: their seconds; ceil(length / 5) + 4 of them. */
export const rulerTicks = (length: number) => Array.from({ length: Math.ceil(length / 5) + 4 }, (_, i) => i * 5);

export const laneWidth = (length: number, z: number) => Math.max(600, length * z + 200);
export const blockWidth = (len: number, z: number) => Math.max(20, len * z);

/** The `av` clip the picture shows at `t`: highest unlocked track, latest start on a tie. */
export function pictureClipAt(clips: Clip[], tracks: Track[], t: number): Clip | undefined {
  let best: Clip | undefined;
  for (const c of clips) {
    if (c.kind !== 'av' || isLocked(tracks, c.track) || c.start_s > t || t >= clipEnd(c)) continue;
    if (!best || c.track > best.track || (c.track === best.track && c.start_s > best.start_s)) best = c;
  }
  return best;
}

/** Where Play starts: the time and the clip to show, or null when there is nothing to play. */
export function playStart(clips: Clip[], tracks: Track[], p: number): { t: number; clip: Clip } | null {
  if (clips.length === 0) return null;
  let t = p >= timelineLength(clips) - 0.05 ? 0 : p;
  const first = clips.filter((c) => c.kind === 'av').sort((a, b) => a.start_s - b.start_s)[0];
  const clip = pictureClipAt(clips, tracks, t) ?? first;
  if (!clip) return null;
  t = Math.max(t, clip.start_s);
  return { t, clip };
}

export type PlayStep = { playhead: number; seek?: number; pause?: boolean };

/**
 * One time update of the playing picture, which holds `held` at source time `v`.
 * The playhead follows the picture; when a higher track's clip takes over, or
 * the held clip runs out, the picture seeks to the clip that shows next, and
 * pauses when nothing follows.
 */
export function playStep(clips: Clip[], tracks: Track[], held: Clip, v: number): PlayStep {
  const playhead = held.start_s + (v - held.in_s);
  const shown = pictureClipAt(clips, tracks, playhead);
  if (v < outPoint(held) - 0.03) {
    return shown && shown.id !== held.id ? { playhead, seek: playhead } : { playhead };
  }
  const end = clipEnd(held);
  const after = pictureClipAt(clips, tracks, end);
  if (after && after.id !== held.id) return { playhead, seek: end };
  const next = clips
    .filter((c) => c.id !== held.id && c.start_s >= end - 0.05)
    .sort((a, b) => a.start_s - b.start_s)[0];
  return next ? { playhead, seek: next.start_s } : { playhead, pause: true };
}

/** Overlays active at `p` (start ≤ p < end) of one kind, in list order. */
export const activeAt = (clips: Clip[], kind: Clip['kind'], p: number) =>
  clips.filter((c) => c.kind === kind && c.start_s <= p && p < clipEnd(c));

/** The subtitle shown at `p`: highest track, latest start on a tie. */
export function subtitleAt(clips: Clip[], p: number): Clip | undefined {
  return activeAt(clips, 'subtitle', p).sort((a, b) => b.track - a.track || b.start_s - a.start_s)[0];
}
