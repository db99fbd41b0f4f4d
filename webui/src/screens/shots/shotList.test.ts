import { describe, expect, it } from 'vitest';
import type { ShotDetail } from '../../api/types';
import { matchesEpisode, sceneLabel, shotLabel, shotStatus, totalSeconds } from './shotList';

describe('shot list', () => {
  it.each([
    ['polling', 2, 't1', 'generating'],
    ['queued', 0, null, 'generating'],
    ['submitted', 0, null, 'generating'],
    ['succeeded', 2, 't1', 'done'],
    ['failed', 1, null, 'review'],
    [null, 0, null, 'none'],
    ['canceled', 0, 't1', 'none'],
  ] as const)('last task %s, %i takes, selected %s → %s', (last, takes, selected, status) => {
    expect(shotStatus({ last_task_status: last, take_count: takes, selected_take_id: selected })).toBe(status);
  });

  it('labels and sums', () => {
    expect(shotLabel(3)).toBe('C03');
    expect(sceneLabel(12)).toBe('S12');
    expect(totalSeconds([{ duration_s: 5 }, { duration_s: 4 }] as ShotDetail[])).toBe(9);
    expect(totalSeconds([])).toBe(0);
  });

  it.each([
    ['', 1, null, true],
    ['e1', 10, null, true],
    ['e1', 1, null, false],
    ['E01', 1, null, true],
    ['1', 21, null, true],
    ['1', 2, null, false],
    ['  雨夜 ', 3, '雨夜归人', true],
    ['night', 4, 'Rainy NIGHT', true],
  ])('filter %j finds episode %i titled %j: %s', (filter, no, title, found) => {
    expect(matchesEpisode({ no, title }, filter)).toBe(found);
  });
});
