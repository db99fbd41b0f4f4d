/**
 * Text, mosaic, imported media and their placement on the timeline: reading and
 * writing the parameters kept as JSON in a clip's `text`, and the pure steps
 * that add new material to the lists.
 */
import { clipEnd, nextTrackIdx, timelineLength, type Clip, type ClipKind, type Edit, type Track } from './timeline';

export const FONTS = [
  { key: 'pingfang', labelKey: 'edit.fontPingfang', family: '"PingFang SC", "Hiragino Sans GB", sans-serif' },
  { key: 'heiti', labelKey: 'edit.fontHeiti', family: '"Heiti SC", "STHeiti", sans-serif' },
  { key: 'songti', labelKey: 'edit.fontSongti', family: '"Songti SC", "STSong", serif' },
] as const;

export interface TextParams {
  content: string;
  size: number;
  color: string;
  font: string;
}

export interface MosaicParams {
  shape: 'rect' | 'circle';
  w: number;
  h: number;
  strength: number;
  style: 'pixel' | 'blur';
}

const hold = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function parse(text: string): Record<string, unknown> | null {
  try {
    const v: unknown = JSON.parse(text === '' ? '{}' : text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** A text clip's parameters; a field that is not JSON is taken as the words themselves. */
export function readText(text: string): TextParams {
  const o = parse(text);
  if (!o) return { content: text, size: 0.06, color: '#ffffff', font: 'pingfang' };
  return {
    content: typeof o.content === 'string' ? o.content : '',
    size: o.size === undefined ? 0.06 : hold(num(o.size, 0.06), 0.02, 0.25),
    color: typeof o.color === 'string' && o.color !== '' ? o.color : '#ffffff',
    font: FONTS.some((f) => f.key === o.font) ? String(o.font) : 'pingfang',
  };
}

export function readMosaic(text: string): MosaicParams {
  const o = parse(text) ?? {};
  const shape = o.shape === 'circle' ? 'circle' : 'rect';
  const w = hold(num(o.w, 0.3), 0.02, 1);
  return {
    shape,
    w,
    h: shape === 'circle' ? w : hold(num(o.h, 0.3), 0.02, 1),
    strength: hold(num(o.strength, 0.12), 0.03, 0.4),
    style: o.style === 'blur' ? 'blur' : 'pixel',
  };
}

export const writeText = (text: string, patch: Partial<TextParams>) => JSON.stringify({ ...readText(text), ...patch });

export function writeMosaic(text: string, patch: Partial<MosaicParams>): string {
  const p = { ...readMosaic(text), ...patch };
  if (p.shape === 'circle') p.h = p.w;
  return JSON.stringify(p);
}

/** Shares of the stage's width and height (left, top, width, height). */
export interface StageBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a mosaic covers the frame, as the export crops it: `w` is a share of the
 * frame's width and `h` of its height (a circle takes h = w), the box centred on
 * the clip's position but held inside the frame. `shape` is the part painted: the
 * whole box, or for a circle the disc as wide as the box's shorter side, centred
 * in it, as a share of the box. `aspect` is the frame's width / height.
 */
export function mosaicArea(m: MosaicParams, x: number, y: number, aspect: number): { box: StageBox; shape: StageBox } {
  const inside = (centre: number, size: number) => hold(centre - size / 2, 0, 1 - size);
  const box = { left: inside(x, m.w), top: inside(y, m.h), width: m.w, height: m.h };
  if (m.shape !== 'circle') return { box, shape: { left: 0, top: 0, width: 1, height: 1 } };
  // The disc's diameter over the box's width (w·W) and height (w·H).
  const dw = Math.min(1, 1 / aspect);
  const dh = Math.min(1, aspect);
  return { box, shape: { left: (1 - dw) / 2, top: (1 - dh) / 2, width: dw, height: dh } };
}

/** The lines the export draws of a text: each line trimmed, empty lines left out. */
export const drawnLines = (text: string) =>
  text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');

export const fontFamily = (key: string) => (FONTS.find((f) => f.key === key) ?? FONTS[0]).family;

/** Side of one checkerboard tile of a pixel mosaic, in px. */
export const mosaicTile = (strength: number) => Math.round(Math.min(26, Math.max(6, strength * 60)));

function blankClip(id: string, kind: ClipKind, track: number): Clip {
  return {
    id, take_id: '', file_path: '', src_duration: 0, track, start_s: 0, in_s: 0, out_s: 0,
    transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind, text: '', pos_x: 0.5, pos_y: 0.5,
  };
}

/** Adds a text or mosaic clip at the playhead (1 to 3 s, inside the timeline when it is long enough). */
export function addOverlay(e: Edit, kind: 'text' | 'mosaic', p: number, now: number, textDefault: string): Edit {
  let tracks = e.tracks;
  let track = tracks.find((t) => t.kind === kind);
  if (!track) {
    track = { idx: nextTrackIdx(tracks), kind, locked: 0, muted: 0 };
    tracks = [...tracks, track];
  }
  const T = timelineLength(e.clips);
  const start = Math.min(p, Math.max(0, T - 1));
  const len = hold(T - start, 1, 3);
  const text =
    kind === 'text'
      ? JSON.stringify({ content: textDefault, size: 0.06, color: '#ffffff', font: 'pingfang' })
      : JSON.stringify({ shape: 'rect', w: 0.3, h: 0.3, strength: 0.12, style: 'pixel' });
  const clip = { ...blankClip(`${kind}-${now}`, kind, track.idx), start_s: start, out_s: len, text };
  return { clips: [...e.clips, clip], tracks, selected: clip.id };
}

/**
 * Appends an imported video after the last clip of the lowest video track. When
 * that track is not in the list (no video track yet), a video track is made for
 * it, so the clip is drawn where it is saved and exported.
 */
export function addImportedVideo(e: Edit, filePath: string, duration: number, now: number): Edit {
  const len = duration > 0.1 ? duration : 5;
  const avs = e.clips.filter((c) => c.kind === 'av');
  const track = avs.length ? Math.min(...avs.map((c) => c.track)) : (e.tracks.find((t) => t.kind === 'video')?.idx ?? nextTrackIdx(e.tracks));
  const tracks: Track[] = e.tracks.some((t) => t.idx === track) ? e.tracks : [...e.tracks, { idx: track, kind: 'video', locked: 0, muted: 0 }];
  const start = e.clips.filter((c) => c.track === track).reduce((m, c) => Math.max(m, clipEnd(c)), 0);
  const clip = { ...blankClip(`vid-${now}`, 'av', track), file_path: filePath, src_duration: len, start_s: start, out_s: len };
  return { clips: [...e.clips, clip], tracks, selected: clip.id };
}

/** Puts imported music at 0 on a new audio track below every other. */
export function addImportedMusic(e: Edit, filePath: string, duration: number, now: number): Edit {
  const len = duration > 0.1 ? duration : 10;
  const lowest = e.tracks.reduce((m, t) => Math.min(m, t.idx), 0);
  const track: Track = { idx: lowest - 1, kind: 'audio', locked: 0, muted: 0 };
  const clip = { ...blankClip(`bgm-${now}`, 'audio', track.idx), file_path: filePath, src_duration: len, out_s: len };
  return { clips: [...e.clips, clip], tracks: [...e.tracks, track], selected: clip.id };
}
