import { describe, expect, it } from 'vitest';
import { acceptValue, emptyHistory, recordChange, redoStep, undoStep, UNDO_LIMIT, type UndoHistory } from './undoHistory';

/** Types `texts` one after another at the given times, starting from `start`. */
function typeAll(start: string, steps: [string, number][], h: UndoHistory = emptyHistory()) {
  let text = start;
  for (const [next, at] of steps) {
    h = recordChange(h, text, next, at);
    text = next;
  }
  return { h, text };
}

describe('undo history', () => {
  it('301 separate edits leave 300 steps, the oldest dropped', () => {
    const steps: [string, number][] = Array.from({ length: 301 }, (_, i) => [`v${i + 1}`, 1000 + i * 1000]);
    const { h } = typeAll('v0', steps);
    expect(h.undo).toHaveLength(UNDO_LIMIT);
    expect(h.undo[0]).toBe('v1');
    expect(h.undo[UNDO_LIMIT - 1]).toBe('v300');
  });

  it('three quick letters undo as one step', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 1100], ['abc', 1300]]);
    expect(undoStep(h, text)?.text).toBe('');
  });

  it('a letter 400 ms after the previous step is a step of its own', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 1400]]);
    expect(undoStep(h, text)?.text).toBe('a');
  });

  it('350 ms is still the same step', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 1350]]);
    expect(undoStep(h, text)?.text).toBe('');
  });

  it('undo then redo returns the text, and a new change empties redo', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 2000]]);
    const back = undoStep(h, text)!;
    expect(back.text).toBe('a');
    const forward = redoStep(back.history, back.text)!;
    expect(forward.text).toBe('ab');
    const again = undoStep(forward.history, forward.text)!;
    const changed = recordChange(again.history, again.text, 'ax', 2100);
    expect(changed.redo).toEqual([]);
    expect(redoStep(changed, 'ax')).toBeNull();
  });

  it('after an undo the next change starts a new step even within the window', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 2000]]);
    const back = undoStep(h, text)!;
    const changed = recordChange(back.history, 'a', 'ac', 2050);
    expect(undoStep(changed, 'ac')?.text).toBe('a');
  });

  it('a change made when the clock went back starts a step', () => {
    const { h, text } = typeAll('', [['a', 5000], ['ab', 1000]]);
    expect(undoStep(h, text)?.text).toBe('a');
  });

  it('a forced change is always its own step', () => {
    const { h, text } = typeAll('', [['a', 1000]]);
    const forced = recordChange(h, text, 'a林夏', 1010, true);
    expect(undoStep(forced, 'a林夏')?.text).toBe('a');
  });

  it('nothing to undo or redo gives null', () => {
    expect(undoStep(emptyHistory(), 'x')).toBeNull();
    expect(redoStep(emptyHistory(), 'x')).toBeNull();
  });

  it('an outside value clears both stacks; the editor’s own value keeps them', () => {
    const { h, text } = typeAll('', [['a', 1000], ['ab', 2000]]);
    expect(acceptValue(h, text)).toBe(h);
    const outside = acceptValue(h, 'from the AI');
    expect(outside.undo).toEqual([]);
    expect(outside.redo).toEqual([]);
    expect(outside.lastStepAt).toBe(0);
  });
});
