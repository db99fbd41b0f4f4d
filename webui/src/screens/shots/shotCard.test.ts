import { describe, expect, it } from 'vitest';
import type { ShotDetail, Take } from '../../api/types';
import {
  batchCandidates,
  batchCost,
  batchMinutes,
  changedFields,
  continuityTake,
  estimateShotDuration,
  insertAt,
  maxDurationFor,
  mentionText,
  removeMentions,
  sliderBounds,
  storedFields,
  takeFileName,
  takeNumber,
  togglePick,
} from './shotCard';

describe('duration estimate', () => {
  it.each([
    ['', '', 15, 5],
    ['', 'a'.repeat(40), 15, 5],
    ['', 'a'.repeat(100), 15, 6],
    ['七个字的对白啊', '', 15, 5],
    ['字'.repeat(20), '', 15, 8],
    ['字'.repeat(60), '', 15, 15],
    ['字'.repeat(60), '', 4, 4],
    [' 字 \n字\t', '', 15, 5],
  ])('dialogue %j, action %j, max %i → %i s', (dialogue, action, max, secs) => {
    expect(estimateShotDuration(dialogue, action, max)).toBe(secs);
  });
});

describe('slider bounded by the video model', () => {
  const models = {
    video: [
      { id: 'a', is_default: false, max_duration_s: 12 },
      { id: 'b', is_default: true, max_duration_s: 10 },
    ],
  };
  it.each([
    [models, 'a', 12],
    [models, '', 10],
    [models, 'gone', 10],
    [{ video: [] }, 'a', 15],
    [null, '', 15],
    [{ video: [{ id: 'a', is_default: true }] }, 'a', 15],
  ])('models %j with setting %j → max %i', (m, setting, max) => {
    expect(maxDurationFor(m, setting)).toBe(max);
    expect(sliderBounds(m, setting)).toEqual({ min: 5, max });
  });
});

describe('mentions', () => {
  const lin = { id: 'a1', name: '林夏' };
  it.each([
    ['@a1 林夏 走进站台', '走进站台'],
    ['走进站台 @a1 林夏 ', '走进站台'],
    ['@a1 林夏 看着 @a1 林夏 ', '看着'],
    ['@a1走来', '走来'],
    ['@a12 别人', '@a12 别人'],
    ['没有提及', '没有提及'],
  ])('%j without 林夏 → %j', (text, out) => {
    expect(removeMentions(text, lin)).toBe(out);
  });

  it('takes names and ids literally', () => {
    expect(removeMentions('@x.y (A) 来了', { id: 'x.y', name: '(A)' })).toBe('来了');
    expect(removeMentions('@xzy 来了', { id: 'x.y', name: 'A' })).toBe('@xzy 来了');
  });

  it('inserts at the caret or the end', () => {
    expect(mentionText(lin)).toBe('@a1 林夏 ');
    expect(insertAt('走进', mentionText(lin), 0, 0)).toEqual({ text: '@a1 林夏 走进', caret: 7 });
    expect(insertAt('走进', mentionText(lin), null, null)).toEqual({ text: '走进@a1 林夏 ', caret: 9 });
    expect(insertAt('abcd', 'X', 1, 3)).toEqual({ text: 'aXd', caret: 2 });
  });
});

describe('picking assets', () => {
  const all = [
    { id: 'c1', kind: 'character' as const },
    { id: 'c2', kind: 'character' as const },
    { id: 's1', kind: 'scene' as const },
    { id: 's2', kind: 'scene' as const },
  ];
  it.each([
    [['c1'], 'c2', ['c1', 'c2']],
    [['c1', 'c2'], 'c1', ['c2']],
    [['c1'], 's1', ['c1', 's1']],
    [['s1', 'c1'], 's2', ['c1', 's2']],
    [['s1', 'c1'], 's1', ['c1']],
  ])('%j, click %s → %j', (picked, id, out) => {
    expect(togglePick(picked, all.find((a) => a.id === id)!, all)).toEqual(out);
  });
});

describe('takes', () => {
  it('numbers newest first and names files', () => {
    expect([0, 1, 2].map((i) => `Take ${takeNumber(3, i)}`)).toEqual(['Take 3', 'Take 2', 'Take 1']);
    expect(takeFileName(1, 3)).toBe('C01_take3.mp4');
    expect(takeFileName(3, 2)).toBe('C03_take2.mp4');
    expect(takeFileName(12, 10)).toBe('C12_take10.mp4');
  });

  it.each([
    [['a.png', 'b.MP4', 'c.mp4'], 'b.MP4'],
    [['a.png', 'b.webm'], 'a.png'],
    [[], null],
  ])('continues from %j → %j', (paths, chosen) => {
    const takes = paths.map((p, i) => ({ id: String(i), file_path: p }) as Take);
    expect(continuityTake(takes)?.file_path ?? null).toBe(chosen);
  });
});

describe('whole-episode generation', () => {
  const shot = (id: string, take_count: number, last_task_status: ShotDetail['last_task_status']) => ({ id, take_count, last_task_status }) as ShotDetail;

  it('sends only shots without a take or a running task', () => {
    const list = [shot('a', 0, null), shot('b', 1, 'succeeded'), shot('c', 0, 'queued'), shot('d', 0, 'polling'), shot('e', 0, 'submitted'), shot('f', 0, 'failed')];
    expect(batchCandidates(list).map((s) => s.id)).toEqual(['a', 'f']);
  });

  it.each([
    [5, 8],
    [1, 2],
    [2, 3],
    [0, 1],
  ])('%i shots → %i minutes', (count, minutes) => {
    expect(batchMinutes(count)).toBe(minutes);
  });

  it.each([
    [[{ credits: 60, balance: 100 }, { credits: 60, balance: 100 }], { cost: 120, balance: 100, short: true }],
    [[{ credits: 50, balance: 100 }, null], { cost: 50, balance: 100, short: false }],
    [[null, { credits: 10, balance: 7 }], { cost: 10, balance: 7, short: true }],
    [[null, null], { cost: 0, balance: 0, short: false }],
  ])('estimates %j → %j', (answers, out) => {
    expect(batchCost(answers)).toEqual(out);
  });
});

describe('typed fields', () => {
  it('reads a missing dialogue as empty and names the fields that differ from the stored ones', () => {
    const stored = storedFields({ action_prompt: '推门', dialogue: null, duration_s: 5 });
    expect(stored).toEqual({ action_prompt: '推门', dialogue: '', duration_s: 5 });
    expect(changedFields(stored, stored)).toEqual([]);
    expect(changedFields({ action_prompt: '推门而入', dialogue: '', duration_s: 8 }, stored)).toEqual(['action_prompt', 'duration_s']);
  });
});
