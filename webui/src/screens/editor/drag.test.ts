import { describe, expect, it } from 'vitest';
import { cancelDrag, dragTo, isDragging, pressClip, DRAG_SLOP } from './drag';
import { drawnSpan } from './stage';
import { lengthLabel, type Clip } from './timeline';

function clip(id: string, start: number, len: number, more: Partial<Clip> = {}): Clip {
  return {
    id, take_id: '', file_path: `${id}.mp4`, src_duration: 10, track: 0, start_s: start, in_s: 0, out_s: len,
    transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5, ...more,
  };
}

describe('a press becomes a drag past the slop', () => {
  const d = pressClip(clip('a', 1, 2), 'move', 100, 50);
  it.each([
    ['no move', 100, 50, false],
    ['1 px right', 101, 50, false],
    ['a diagonal wobble under the slop', 102, 52, false],
    ['the slop to the left', 100 - DRAG_SLOP, 50, true],
    ['the slop downwards', 100, 50 + DRAG_SLOP, true],
  ])('%s', (_n, x, y, want) => expect(isDragging(d, x, y)).toBe(want));

  it('once moving, it stays a drag back at the press point', () => {
    expect(isDragging({ ...d, moving: true }, 100, 50)).toBe(true);
  });
});

describe('drag and cancel', () => {
  const a = clip('a', 1, 2);
  const b = clip('b', 6, 1);
  it.each([
    ['move 40 px', 'move', 140, 1, { start_s: 2, track: 1 }],
    ['trim the end 40 px', 'right', 140, 0, { out_s: 3 }],
    ['trim the start 20 px', 'left', 120, 0, { start_s: 1.5, in_s: 0.5 }],
  ] as const)('%s measures from the press', (_n, mode, x, target, want) => {
    const d = pressClip(a, mode, 100, 0);
    expect(dragTo([a, b], d, x, target, 40, 100).find((c) => c.id === 'a')).toMatchObject(want);
  });

  it('a cancel puts the clip back in its place in the list, with its track, in and out', () => {
    const d = pressClip(a, 'move', 100, 0);
    const moved = dragTo([a, b], d, 300, 2, 40, 100);
    expect(cancelDrag(moved, d)).toEqual([a, b]);
    const trimmed = dragTo([a, b], pressClip(a, 'left', 100, 0), 130, 0, 40, 100);
    expect(cancelDrag(trimmed, pressClip(a, 'left', 100, 0))).toEqual([a, b]);
  });

  it('a cancel with nothing moved, or of a clip gone meanwhile, changes nothing', () => {
    const clips = [a, b];
    expect(cancelDrag(clips, pressClip(a, 'move', 0, 0))).toBe(clips);
    expect(cancelDrag([b], pressClip(a, 'move', 0, 0))).toEqual([b]);
  });
});

describe('lanes', () => {
  it.each([
    ['a one-frame clip', { in_s: 3, out_s: 3.04 }, '0.04s'],
    ['below 0.1 s of a clip whose source is unknown', { in_s: 0, out_s: null, src_duration: 0 }, '0.00s'],
    ['one decimal from 0.1 s on', { in_s: 1, out_s: 3.25 }, '2.3s'],
  ])('the badge shows the real length: %s', (_n, more, want) => expect(lengthLabel(clip('c', 0, 1, more as Partial<Clip>))).toBe(want));

  it.each([
    ['at the start', 0, 500, { from: -500, to: 1000 }],
    ['inside the first step', 499, 500, { from: -500, to: 1000 }],
    ['past one step', 500, 500, { from: 0, to: 1500 }],
  ])('blocks are drawn for the view and a view either side, in steps: %s', (_n, left, width, want) => {
    expect(drawnSpan(left, width)).toEqual(want);
  });
});
