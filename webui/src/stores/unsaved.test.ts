import { afterEach, describe, expect, it, vi } from 'vitest';
import { SETTLE_WAIT_MS, answerLeave, confirmLeave, useUnsaved, type LeaveChoice } from './unsaved';

/** Registers one screen whose edits are `unsaved` and whose save answers `stores`; answers the log of saves. */
function screen(unsaved: boolean, stores = true) {
  const saves: string[] = [];
  useUnsaved.setState((s) => ({ held: [...s.held, { unsaved: () => unsaved, save: async () => (saves.push('save'), stores) }] }));
  return saves;
}

const asking = () => useUnsaved.getState().answer !== null;

afterEach(() => useUnsaved.setState({ held: [], answer: null, leaving: null }));

describe('confirmLeave', () => {
  it('lets go at once when no screen holds unsaved edits', async () => {
    expect(await confirmLeave()).toBe(true);
    screen(false);
    expect(await confirmLeave()).toBe(true);
    expect(asking()).toBe(false);
  });

  it.each<[LeaveChoice, boolean, boolean, string[]]>([
    ['stay', true, false, []],
    ['discard', true, true, []],
    ['save', true, true, ['save']],
    ['save', false, false, ['save']],
  ])('answered %s with a save that stores: %s, leaves: %s', async (choice, stores, leaves, saved) => {
    const saves = screen(true, stores);
    screen(false);
    const leaving = confirmLeave();
    expect(asking()).toBe(true);
    answerLeave(choice);
    expect(await leaving).toBe(leaves);
    expect(saves).toEqual(saved);
    expect(asking()).toBe(false);
  });

  it('asks once when asked again before the answer, and asks anew afterwards', async () => {
    screen(true);
    const first = confirmLeave();
    const second = confirmLeave();
    expect(second).toBe(first);
    answerLeave('stay');
    expect(await Promise.all([first, second])).toEqual([false, false]);
    const third = confirmLeave();
    expect(asking()).toBe(true);
    answerLeave('discard');
    expect(await third).toBe(true);
  });

  describe('with a store under way', () => {
    /** A screen whose store is on its way; `end(stored)` ends it, leaving the edits unsaved when it failed. */
    function storing() {
      let unsaved = true;
      let end: (stored: boolean) => void = () => {};
      const flight = new Promise<void>((resolve) => (end = (stored) => ((unsaved = !stored), resolve())));
      let under: Promise<void> | null = flight.then(() => void (under = null));
      useUnsaved.setState((s) => ({ held: [...s.held, { unsaved: () => unsaved, save: async () => true, settling: () => under }] }));
      return end;
    }

    it.each([
      [true, false],
      [false, true],
    ])('stored: %s, asks: %s once it has ended, never before', async (stored, asks) => {
      const end = storing();
      const leaving = confirmLeave();
      await Promise.resolve();
      expect(asking()).toBe(false);
      end(stored);
      await vi.waitFor(() => expect(asking() || stored).toBe(true));
      expect(asking()).toBe(asks);
      if (asks) answerLeave('stay');
      expect(await leaving).toBe(stored);
    });

    it('asks anyway once the store has taken too long', async () => {
      vi.useFakeTimers();
      try {
        storing();
        const leaving = confirmLeave();
        await vi.advanceTimersByTimeAsync(SETTLE_WAIT_MS - 1);
        expect(asking()).toBe(false);
        await vi.advanceTimersByTimeAsync(1);
        expect(asking()).toBe(true);
        answerLeave('discard');
        expect(await leaving).toBe(true);
      } finally {
        vi.useRealTimers();
      }
    });
  });
});
