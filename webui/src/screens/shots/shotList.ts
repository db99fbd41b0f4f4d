import type { ShotDetail } from '../../api/types';

export type ShotStatus = 'none' | 'generating' | 'review' | 'done';

export const SHOT_STATUS_BADGE: Record<ShotStatus, 'gray' | 'accent' | 'info' | 'ok'> = {
  none: 'gray',
  generating: 'accent',
  review: 'info',
  done: 'ok',
};

/** The badge of a shot: a running task first, then a chosen take, then any take. */
export function shotStatus(shot: Pick<ShotDetail, 'last_task_status' | 'take_count' | 'selected_take_id'>): ShotStatus {
  if (shot.last_task_status === 'queued' || shot.last_task_status === 'submitted' || shot.last_task_status === 'polling') return 'generating';
  if (shot.take_count > 0 && shot.selected_take_id) return 'done';
  if (shot.take_count > 0) return 'review';
  return 'none';
}

const two = (n: number) => String(n).padStart(2, '0');

/** "C" and the shot number; "S" and the scene number (at least two digits each). */
export const shotLabel = (no: number) => `C${two(no)}`;
export const sceneLabel = (no: number) => `S${two(no)}`;

/** Seconds of the whole episode: the sum of the shots' lengths. */
export const totalSeconds = (shots: ShotDetail[]) => shots.reduce((sum, s) => sum + Number(s.duration_s ?? 0), 0);

/**
 * True when the picker's filter finds the episode: "e" and its two-digit
 * number, its plain number, or its title contains the trimmed, lower-cased
 * filter (an empty filter finds every episode).
 */
export function matchesEpisode(episode: { no: number; title: string | null }, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  if (!f) return true;
  return `e${two(episode.no)}`.includes(f) || String(episode.no).includes(f) || (episode.title ?? '').toLowerCase().includes(f);
}
