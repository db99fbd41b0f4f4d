/**
 * A clip gesture of the lanes from press to release: it acts only once the
 * pointer has left the press point by a few pixels, so a click never edits,
 * and a cancelled gesture puts the clip back as it was pressed.
 */
import { moveClip, trimEnd, trimStart, type Clip } from './timeline';

export type DragMode = 'move' | 'left' | 'right';

export interface ClipDrag {
  mode: DragMode;
  /** Where the pointer was pressed, in window pixels. */
  x0: number;
  y0: number;
  /** The clip as it was when pressed: where the gesture measures from, and what a cancel restores. */
  origin: Clip;
  /** True once the pointer has gone past the slop; it then stays a drag until released. */
  moving: boolean;
}

/** How far, in pixels, the pointer travels before a press becomes a drag. */
export const DRAG_SLOP = 4;

export const pressClip = (c: Clip, mode: DragMode, x: number, y: number): ClipDrag => ({ mode, x0: x, y0: y, origin: c, moving: false });

/** Whether the pointer at (x, y) makes the press a drag: past the slop, or already dragging. */
export const isDragging = (d: Pick<ClipDrag, 'x0' | 'y0' | 'moving'>, x: number, y: number) => d.moving || Math.hypot(x - d.x0, y - d.y0) >= DRAG_SLOP;

/**
 * The clips after a pointer move to window x, for a drag that is moving;
 * a move goes to track `target` (the row under the pointer).
 */
export function dragTo(clips: Clip[], d: ClipDrag, x: number, target: number, z: number, playhead: number): Clip[] {
  const o = d.origin;
  const g = { id: o.id, dx: x - d.x0, z, playhead, start0: o.start_s, in0: o.in_s, out0: o.out_s ?? o.src_duration };
  if (d.mode === 'move') return moveClip(clips, g, target);
  return (d.mode === 'left' ? trimStart : trimEnd)(clips, g);
}

/** The clips with the dragged clip back where the gesture found it, in its place in the list. */
export function cancelDrag(clips: Clip[], d: ClipDrag): Clip[] {
  const { id } = d.origin;
  const now = clips.find((c) => c.id === id);
  if (!now) return clips;
  const { start_s, track, in_s, out_s } = d.origin;
  if (now.start_s === start_s && now.track === track && now.in_s === in_s && now.out_s === out_s) return clips;
  return clips.map((c) => (c.id === id ? { ...c, start_s, track, in_s, out_s } : c));
}
