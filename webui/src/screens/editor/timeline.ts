/**
 * The timeline editor's model: plain clip and track lists and pure operations
 * on them. Every operation takes the lists and returns new ones; nothing here
 * touches the page, the clock or the back end (callers pass `now` for ids).
 */

export type ClipKind = 'av' | 'audio' | 'text' | 'mosaic' | 'subtitle';
export type TrackKind = 'video' | 'audio' | 'text' | 'mosaic' | 'subtitle';
export const TRANSITIONS = ['none', 'fade', 'dissolve', 'slideleft', 'slideright', 'zoomin'] as const;
export type Transition = (typeof TRANSITIONS)[number];

export interface Clip {
  id: string;
  take_id: string;
  file_path: string;
  src_duration: number;
  track: number;
  start_s: number;
  in_s: number;
  out_s: number | null;
  transition: string;
  transition_dur: number;
  volume: number;
  muted: number;
  kind: ClipKind;
  text: string;
  pos_x: number;
  pos_y: number;
}

export interface Track {
  idx: number;
  kind: TrackKind;
  locked: number;
  muted: number;
}

export interface Lists {
  clips: Clip[];
  tracks: Track[];
}

/** Where a clip ends in its source: `out_s`, or the whole source when unset. */
export const outPoint = (c: Clip) => (c.out_s ?? c.src_duration);
/** Length on the timeline, never below 0.1 s. */
export const clipLength = (c: Clip) => Math.max(0.1, outPoint(c) - c.in_s);
export const clipEnd = (c: Clip) => c.start_s + clipLength(c);
/** A clip's length as its badge shows it: the footage it really holds, with one decimal, or two below 0.1 s. */
export function lengthLabel(c: Clip): string {
  const real = Math.max(0, outPoint(c) - c.in_s);
  return `${real.toFixed(real < 0.1 ? 2 : 1)}s`;
}
/** The greatest clip end, at least 1 s. */
export const timelineLength = (clips: Clip[]) => clips.reduce((m, c) => Math.max(m, clipEnd(c)), 1);

/** True when the track the clip names exists and is locked. */
export const isLocked = (tracks: Track[], idx: number) => tracks.some((t) => t.idx === idx && t.locked === 1);
/** True when the track the clip names exists and is muted. */
export const isMuted = (tracks: Track[], idx: number) => tracks.some((t) => t.idx === idx && t.muted === 1);

const DEFAULT_TRACK: Track = { idx: 0, kind: 'video', locked: 0, muted: 0 };

/** Reads the lists out of an `edit_get` timeline; a timeline without tracks gets one video track 0. */
export function fromTimeline(value: unknown): Lists {
  const v = (value ?? {}) as { clips?: Clip[]; tracks?: Track[] };
  const tracks = Array.isArray(v.tracks) && v.tracks.length > 0 ? v.tracks.map((t) => ({ ...t })) : [{ ...DEFAULT_TRACK }];
  const clips = Array.isArray(v.clips) ? v.clips.map((c) => ({ ...c })) : [];
  return { clips, tracks };
}

/** The saved-snapshot text of the lists; two equal texts mean nothing changed. */
export const snapshotOf = (l: Lists) => JSON.stringify({ c: l.clips, t: l.tracks });

/** The lists of a loaded timeline and the saved snapshot taken of exactly those lists, default track included. */
export function loadTimeline(value: unknown): { lists: Lists; saved: string } {
  const lists = fromTimeline(value);
  return { lists, saved: snapshotOf(lists) };
}

/** Each clip's text in a snapshot, kept per clip object: an edit makes new objects only for the clips it changes. */
const clipTexts = new WeakMap<Clip, string>();
function clipText(c: Clip): string {
  let text = clipTexts.get(c);
  if (text === undefined) clipTexts.set(c, (text = JSON.stringify(c)));
  return text;
}

/** The last snapshot compared against, read into the texts of its clips and of its tracks. */
let lastSaved: { saved: string; clips: string[]; tracks: string } | null = null;

/**
 * True while a snapshot has been taken and the lists no longer read the same. The
 * lists are compared clip by clip with the snapshot, read once, so each step of a
 * drag on a long timeline writes out only the clip it changed.
 */
export function isUnsaved(l: Lists, saved: string | null): boolean {
  if (saved === null) return false;
  if (lastSaved?.saved !== saved) {
    const v = JSON.parse(saved) as { c: unknown[]; t: unknown };
    lastSaved = { saved, clips: v.c.map((c) => JSON.stringify(c)), tracks: JSON.stringify(v.t) };
  }
  const { clips, tracks } = lastSaved;
  return l.clips.length !== clips.length || JSON.stringify(l.tracks) !== tracks || l.clips.some((c, i) => clipText(c) !== clips[i]);
}

/** The `edit_save` arguments: clips without ids, with `duration_s` for the source length. */
export function savePayload(l: Lists) {
  const clips = l.clips.map((c) => ({
    take_id: c.take_id,
    file_path: c.file_path,
    duration_s: c.src_duration,
    track: c.track,
    start_s: c.start_s,
    in_s: c.in_s,
    out_s: c.out_s,
    transition: c.transition,
    transition_dur: c.transition_dur,
    volume: c.volume,
    muted: c.muted,
    kind: c.kind,
    text: c.text,
    pos_x: c.pos_x,
    pos_y: c.pos_y,
  }));
  const tracks = l.tracks.map((t) => ({ idx: t.idx, kind: t.kind, locked: t.locked, muted: t.muted }));
  return { clips, tracks };
}

const others = (clips: Clip[], c: Clip, track: number) => clips.filter((o) => o.id !== c.id && o.track === track);

/**
 * Times that differ by less than this are the same time: sums like (w + L) − L
 * come back a few ulps off, and those ulps must not decide a snap or a tie.
 */
export const TIME_EPS = 1e-6;

/**
 * Snaps time `t` to 0, the playhead, or another clip's start or end on `track`
 * when one lies strictly closer than 8 px at zoom `z`; the earlier candidate wins a tie.
 * `hit` tells whether a candidate caught it, also one that lies exactly at `t`.
 */
export function snapHit(clips: Clip[], c: Clip, track: number, t: number, playhead: number, z: number): { t: number; hit: boolean } {
  const candidates = [0, playhead];
  for (const o of others(clips, c, track)) candidates.push(o.start_s, clipEnd(o));
  let best = t;
  let hit = false;
  let dist = 8 / z;
  for (const x of candidates) {
    const d = Math.abs(x - t);
    if (d < dist - TIME_EPS) {
      dist = d;
      best = x;
      hit = true;
    }
  }
  return { t: best, hit };
}

export const snap = (clips: Clip[], c: Clip, track: number, t: number, playhead: number, z: number) =>
  snapHit(clips, c, track, t, playhead, z).t;

/** The start nearest to `wanted` where a clip of `len` fits between the other clips of `track`. */
export function freeSlot(clips: Clip[], c: Clip, track: number, wanted: number, len: number): number {
  const spans = others(clips, c, track)
    .map((o) => [o.start_s, clipEnd(o)] as const)
    .sort((a, b) => a[0] - b[0]);
  const ranges: [number, number][] = [];
  let run = 0;
  for (const [s, e] of spans) {
    if (s - run >= len - 0.001) ranges.push([run, s - len]);
    run = Math.max(run, e);
  }
  ranges.push([run, Infinity]);
  let best = wanted;
  let bestDist = Infinity;
  for (const [lo, hi] of ranges) {
    const cand = Math.min(hi, Math.max(lo, wanted));
    const d = Math.abs(cand - wanted);
    if (d < bestDist) {
      bestDist = d;
      best = cand;
    }
  }
  return Math.max(0, best);
}

const replace = (clips: Clip[], id: string, patch: Partial<Clip>) => clips.map((c) => (c.id === id ? { ...c, ...patch } : c));
const find = (clips: Clip[], id: string | null) => clips.find((c) => c.id === id);

export interface Drag {
  id: string;
  dx: number;
  z: number;
  playhead: number;
  start0: number;
  in0: number;
  out0: number;
}

/** Moves a clip by a drag of `dx` px onto `track`, snapping either end and landing in a free slot. */
export function moveClip(clips: Clip[], d: Drag, track: number): Clip[] {
  const c = find(clips, d.id);
  if (!c) return clips;
  const len = clipLength(c);
  let wanted = d.start0 + d.dx / d.z;
  // An end that found nothing to snap to does not compete: otherwise its zero
  // distance would always beat a snapped start and a move could never snap by its start.
  // Each end is judged against its own input, so no rounding of wanted + len leaks in.
  const a = snapHit(clips, c, track, wanted, d.playhead, d.z);
  const endAt = wanted + len;
  const b = snapHit(clips, c, track, endAt, d.playhead, d.z);
  const da = a.hit ? Math.abs(a.t - wanted) : Infinity;
  const db = b.hit ? Math.abs(b.t - endAt) : Infinity;
  if (a.hit || b.hit) wanted = da <= db + TIME_EPS ? a.t : b.t - len;
  const start = freeSlot(clips, c, track, wanted, len);
  return replace(clips, c.id, track === c.track ? { start_s: start } : { start_s: start, track });
}

/** The shortest a trim makes a clip: 0.2 s, or the clip's own length when it is already shorter. */
export const MIN_TRIM = 0.2;

/**
 * Drags a clip's end; held to its source for `av` clips and to the next clip of the track.
 * A trim only ever moves the dragged end: it never makes a clip shorter than 0.2 s (or than
 * it already was), never longer than the drag, and never runs it into the next clip.
 */
export function trimEnd(clips: Clip[], d: Drag): Clip[] {
  const c = find(clips, d.id);
  if (!c) return clips;
  const limit = c.kind === 'av' ? c.src_duration : Infinity;
  let out = d.out0 + d.dx / d.z;
  out = d.in0 + (snap(clips, c, c.track, d.start0 + (out - d.in0), d.playhead, d.z) - d.start0);
  // A clip that starts where this one does lies beside it, not after it: it must not
  // count as the next clip, or the end would collapse onto the start.
  const next = others(clips, c, c.track)
    .sort((a, b) => a.start_s - b.start_s)
    .find((o) => o.start_s > d.start0 + 0.001);
  const cap = next ? d.in0 + (next.start_s - d.start0) : Infinity;
  // The bounds never pass the out point the drag began with, so a clip already
  // shorter than the minimum, or already past its limit, stays as it is until dragged.
  const lower = Math.min(d.out0, d.in0 + MIN_TRIM);
  const upper = Math.max(d.out0, Math.min(limit, cap));
  return replace(clips, c.id, { out_s: Math.min(upper, Math.max(lower, out)) });
}

/**
 * Drags a clip's start, moving it on the timeline with its in point. Like the end,
 * it keeps 0.2 s (or the clip's shorter length), takes no footage the drag did not
 * reach, and never runs over the clip before it.
 */
export function trimStart(clips: Clip[], d: Drag): Clip[] {
  const c = find(clips, d.id);
  if (!c) return clips;
  let start = d.start0 + d.dx / d.z;
  start = snap(clips, c, c.track, start, d.playhead, d.z);
  const end = d.start0 + clipLength({ ...c, in_s: d.in0, out_s: d.out0 });
  // Only a clip that began before this one can stand before it; one sharing its start lies beside it.
  const floor = others(clips, c, c.track)
    .filter((o) => o.start_s < d.start0 - 0.001 && clipEnd(o) <= end)
    .reduce((m, o) => Math.max(m, clipEnd(o)), 0);
  const inMin = Math.min(d.in0, Math.max(0, d.in0 - (d.start0 - floor)));
  const inMax = Math.max(d.in0, d.out0 - MIN_TRIM);
  const inS = Math.min(inMax, Math.max(inMin, d.in0 + (start - d.start0)));
  return replace(clips, c.id, { in_s: inS, start_s: d.start0 + (inS - d.in0) });
}

export interface Edit {
  clips: Clip[];
  tracks: Track[];
  selected: string | null;
}

/** Splits the selected clip at the playhead; nothing near its ends or on a locked track. */
export function splitAt(e: Edit, p: number, now: number): Edit {
  const c = find(e.clips, e.selected);
  if (!c || isLocked(e.tracks, c.track)) return e;
  if (p <= c.start_s + 0.1 || p >= clipEnd(c) - 0.1) return e;
  const cut = c.in_s + (p - c.start_s);
  const left: Clip = { ...c, out_s: cut };
  const right: Clip = { ...c, id: `${c.id}-r${now}`, in_s: cut, start_s: p, transition: 'none' };
  const clips = e.clips.flatMap((o) => (o.id === c.id ? [left, right] : [o]));
  return { ...e, clips, selected: right.id };
}

export function deleteClip(e: Edit, id: string): Edit {
  return { ...e, clips: e.clips.filter((c) => c.id !== id), selected: e.selected === id ? null : e.selected };
}

/** Copies a clip to just after itself (the nearest free slot for `av` clips) and selects the copy. */
export function duplicateClip(e: Edit, id: string, now: number): Edit {
  const c = find(e.clips, id);
  if (!c) return e;
  const copyId = `${c.id}-copy${now}`;
  const start = c.kind === 'av' ? freeSlot(e.clips, { ...c, id: copyId }, c.track, clipEnd(c), clipLength(c)) : clipEnd(c);
  const copy: Clip = { ...c, id: copyId, start_s: start, transition: 'none' };
  return { ...e, clips: [...e.clips, copy], selected: copyId };
}

const highestIdx = (tracks: Track[]) => (tracks.length ? Math.max(...tracks.map((t) => t.idx)) + 1 : 0);

/** Copies the selected clip's sound to a new audio track and mutes the clip; a muted or audio clip stays as it is. */
export function detachAudio(e: Edit, now: number): Edit {
  const c = find(e.clips, e.selected);
  if (!c || c.kind === 'audio' || c.muted === 1) return e;
  const track: Track = { idx: highestIdx(e.tracks), kind: 'audio', locked: 0, muted: 0 };
  const audio: Clip = { ...c, id: `${c.id}-a${now}`, track: track.idx, kind: 'audio', transition: 'none' };
  const clips = [...replace(e.clips, c.id, { muted: 1 }), audio];
  return { clips, tracks: [...e.tracks, track], selected: audio.id };
}

/** Removes a clip with the overlays inside its span and pulls every later clip left by its length. */
export function rippleDelete(e: Edit, id: string): Edit {
  const c = find(e.clips, id);
  if (!c) return e;
  const len = clipLength(c);
  const s = c.start_s;
  const end = s + len;
  const overlay = (o: Clip) => o.kind === 'subtitle' || o.kind === 'text' || o.kind === 'mosaic';
  const clips = e.clips
    .filter((o) => o.id !== id && !(overlay(o) && o.start_s >= s - 0.05 && clipEnd(o) <= end + 0.05))
    .map((o) => (o.start_s >= end - 0.05 ? { ...o, start_s: Math.max(0, o.start_s - len) } : o));
  return { ...e, clips, selected: e.selected === id ? null : e.selected };
}

/** Closes the gap before a clip by moving it and everything after it, on every track, left. */
export function closeGap(clips: Clip[], id: string): Clip[] {
  const c = find(clips, id);
  if (!c) return clips;
  const prevEnd = others(clips, c, c.track)
    .map(clipEnd)
    .filter((e) => e <= c.start_s + 0.01)
    .reduce((m, e) => Math.max(m, e), 0);
  const gap = c.start_s - prevEnd;
  if (gap <= 0.01) return clips;
  return clips.map((o) => (o.start_s >= c.start_s - 0.01 ? { ...o, start_s: Math.max(0, o.start_s - gap) } : o));
}

/** Sets one clip's transition; a real transition also closes the gap to the clip before it. */
export function setTransition(clips: Clip[], id: string, x: string): Clip[] {
  const c = find(clips, id);
  if (!c) return clips;
  let start = c.start_s;
  if (x !== 'none') {
    const prev = others(clips, c, c.track)
      .filter((o) => o.start_s < c.start_s)
      .sort((a, b) => a.start_s - b.start_s)
      .pop();
    if (prev && c.start_s > clipEnd(prev) + 0.05) start = clipEnd(prev);
  }
  return replace(clips, id, { transition: x, start_s: start });
}

/** The ids of the `av` clips that have an earlier `av` clip on their track: those take a transition. */
export function transitionClips(clips: Clip[]): Set<string> {
  const first = new Map<number, number>();
  for (const c of clips) if (c.kind === 'av') first.set(c.track, Math.min(first.get(c.track) ?? Infinity, c.start_s));
  return new Set(clips.filter((c) => c.kind === 'av' && c.start_s > first.get(c.track)!).map((c) => c.id));
}

/** Gives every `av` clip but the first of each track transition `x`, closing gaps when it is a real one. */
export function setAllTransitions(clips: Clip[], x: string): Clip[] {
  const patch = new Map<string, Partial<Clip>>();
  const tracks = new Set(clips.filter((c) => c.kind === 'av').map((c) => c.track));
  for (const k of tracks) {
    const avs = clips.filter((c) => c.kind === 'av' && c.track === k).sort((a, b) => a.start_s - b.start_s);
    let run = clipEnd(avs[0]);
    for (const c of avs.slice(1)) {
      let start = c.start_s;
      if (x !== 'none' && start > run + 0.05) start = run;
      patch.set(c.id, { transition: x, start_s: start });
      run = start + clipLength(c);
    }
  }
  return clips.map((c) => (patch.has(c.id) ? { ...c, ...patch.get(c.id) } : c));
}

/** Percent 0..200 in steps of 5 to a stored volume. */
export const volumeFromPercent = (pct: number) => Math.min(200, Math.max(0, Math.round(pct / 5) * 5)) / 100;

/** Appends a video track above the others (or numbered by the count when that would give 0). */
export function addTrack(tracks: Track[]): Track[] {
  let idx = highestIdx(tracks);
  if (idx === 0) idx = tracks.length;
  return [...tracks, { idx, kind: 'video', locked: 0, muted: 0 }];
}

export function toggleTrack(tracks: Track[], idx: number, flag: 'locked' | 'muted'): Track[] {
  return tracks.map((t) => (t.idx === idx ? { ...t, [flag]: t[flag] === 1 ? 0 : 1 } : t));
}

/** Removes a track with every clip on it. */
export function deleteTrack(e: Edit, idx: number): Edit {
  const gone = new Set(e.clips.filter((c) => c.track === idx).map((c) => c.id));
  return {
    clips: e.clips.filter((c) => !gone.has(c.id)),
    tracks: e.tracks.filter((t) => t.idx !== idx),
    selected: e.selected && gone.has(e.selected) ? null : e.selected,
  };
}

/** The new track index for a clip kind that wants a track of its own: above every track, 0 when none. */
export const nextTrackIdx = highestIdx;
