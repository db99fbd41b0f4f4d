import { afterEach, describe, expect, it } from 'vitest';
import { answerLeave, confirmLeave, useUnsaved, type LeaveChoice } from './unsaved';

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
});
