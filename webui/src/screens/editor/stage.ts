/**
 * What the lanes and the preview stage show at a moment: zoom steps, ruler
 * ticks, time labels, the clip in the picture and the playback's next step.
 */
import { clipEnd, clipLength, isMuted, timelineLength, type Clip, type Track } from './timeline';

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

/** The lanes run as far as the ruler's last tick and its label. */
export const laneWidth = (length: number, z: number) => Math.max(600, length * z + 200, (Math.ceil(length / 5) + 3) * 5 * z + 40);
export const blockWidth = (len: number, z: number) => Math.max(20, len * z);

/**
 * The stretch of the lanes, in pixels from their left, that blocks are drawn
 * for: the view and one view's width either side, in steps of one view's width,
 * so a scroll draws new blocks only when it crosses a step.
 */
export function drawnSpan(scrollLeft: number, viewWidth: number): { from: number; to: number } {
  const w = Math.max(1, viewWidth);
  const step = Math.floor(Math.max(0, scrollLeft) / w);
  return { from: (step - 1) * w, to: (step + 2) * w };
}

/**
 * A clip starting this little after `t` (s) is taken to start at `t`: an end
 * worked out as start + (out − in) can fall a hair short of the next clip's
 * start, a gap that holds no frame of the export.
 */
const TOUCHING = 1e-6;

/**
 * The `av` clip the picture shows at `t`: highest track, latest start on a tie.
 * Locked tracks count: a lock only stops edits, the export still renders them.
 */
export function pictureClipAt(clips: Clip[], t: number): Clip | undefined {
  let best: Clip | undefined;
  for (const c of clips) {
    if (c.kind !== 'av' || c.start_s > t + TOUCHING || t >= clipEnd(c)) continue;
    if (!best || c.track > best.track || (c.track === best.track && c.start_s > best.start_s)) best = c;
  }
  return best;
}

/** Where Play starts: the playhead, or 0 at the timeline's end; null when there is no picture to play. */
export function playStart(clips: Clip[], p: number): number | null {
  if (!clips.some((c) => c.kind === 'av')) return null;
  return p >= timelineLength(clips) - 0.05 ? 0 : p;
}

/**
 * One step of playback from playhead `p`, `dt` seconds of wall clock after the last.
 * `pictureTime` is the picture's source time while it is playing the clip at `p`
 * (null while it is not, as in a gap or after its file ran out). The playhead follows
 * the picture while it plays and the clock otherwise, so a gap lasts its length; it
 * stops at the clip's end and at the next clip's start, so a slow step never skips a
 * clip, and at the timeline's end playback stops.
 */
export function playTick(clips: Clip[], p: number, dt: number, pictureTime: number | null): { playhead: number; stop: boolean } {
  const c = pictureClipAt(clips, p);
  let next: number;
  if (c) {
    next = pictureTime === null ? p + dt : Math.max(p, c.start_s + (pictureTime - c.in_s));
    if (next >= clipEnd(c) - 0.03) next = clipEnd(c);
  } else {
    const ahead = clips.reduce((m, o) => (o.kind === 'av' && o.start_s > p ? Math.min(m, o.start_s) : m), Infinity);
    next = Math.min(p + dt, ahead);
  }
  const length = timelineLength(clips);
  return next >= length ? { playhead: length, stop: true } : { playhead: next, stop: false };
}

/**
 * Overlays active at `p` (start ≤ p < end) of one kind, in list order. Texts and
 * subtitles of a muted track are left out, as the export leaves them out.
 */
export const activeAt = (clips: Clip[], tracks: Track[], kind: Clip['kind'], p: number) =>
  clips.filter((c) => c.kind === kind && c.start_s <= p && p < clipEnd(c) && !(hidesWhenMuted(c) && isMuted(tracks, c.track)));

/** The subtitle shown at `p`: highest track, latest start on a tie. */
export function subtitleAt(clips: Clip[], tracks: Track[], p: number): Clip | undefined {
  return activeAt(clips, tracks, 'subtitle', p).sort((a, b) => b.track - a.track || b.start_s - a.start_s)[0];
}

/** Text and subtitle clips vanish from the export on a muted track; every other kind only goes silent. */
export const hidesWhenMuted = (c: Clip) => c.kind === 'text' || c.kind === 'subtitle';

/** The stage's width / height for a project's aspect ratio, as the export sizes its frame. */
export const frameAspect = (aspectRatio: string | null | undefined) =>
  aspectRatio === '16:9' ? 16 / 9 : aspectRatio === '1:1' ? 1 : 9 / 16;

/** A frame's time is taken to equal a limit within this, in s. */
const FRAME_SLACK = 0.001;
/** A frame this much before the in point may still be the one on screen there (it lasts up to 1/20 s). */
const FRAME_LEAD = 0.05;

/**
 * What the stage shows for the frame of clip `c`'s source at `time` (s), from a
 * source `duration` s long (NaN while unknown), as the export draws it:
 * 'frame', 'black' where the source has ended inside the clip, or nothing new
 * for a frame before the in point ('before') or at or past the out point ('after').
 */
export function frameVerdict(c: Clip, time: number, duration: number): 'frame' | 'black' | 'before' | 'after' {
  if (time >= c.in_s + clipLength(c) - FRAME_SLACK) return 'after';
  if (time >= duration - FRAME_SLACK) return 'black';
  return time < c.in_s - FRAME_LEAD ? 'before' : 'frame';
}
