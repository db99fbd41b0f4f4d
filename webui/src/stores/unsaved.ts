import { useEffect, useLayoutEffect, useRef } from 'react';
import { create } from 'zustand';

/** A screen that may hold edits the back end does not have yet. */
export interface UnsavedWork {
  /** Whether it holds such edits now. */
  unsaved: () => boolean;
  /** Stores the edits; resolves false when they could not be stored (the screen has said why). */
  save: () => Promise<boolean>;
}

export type LeaveChoice = 'save' | 'discard' | 'stay';

interface UnsavedState {
  held: UnsavedWork[];
  /** Answers the question on screen; null while none is asked. */
  answer: ((choice: LeaveChoice) => void) | null;
  /** The leave in progress, so a second request waits for the same answer. */
  leaving: Promise<boolean> | null;
}

export const useUnsaved = create<UnsavedState>()(() => ({ held: [], answer: null, leaving: null }));

const unsavedNow = () => useUnsaved.getState().held.filter((w) => w.unsaved());

export const holdsUnsavedWork = () => unsavedNow().length > 0;

/**
 * Asks before the page drops what its screens hold: another screen, another
 * episode, the window closing. Resolves true at once when nothing is unsaved.
 * Otherwise the user chooses: save (true once every screen's edits are
 * stored, false when one could not be), discard (true) or stay (false).
 * Asked again while the question is open, it waits for the same answer.
 */
export function confirmLeave(): Promise<boolean> {
  const { leaving } = useUnsaved.getState();
  if (leaving) return leaving;
  if (!holdsUnsavedWork()) return Promise.resolve(true);
  const next = new Promise<LeaveChoice>((resolve) => useUnsaved.setState({ answer: resolve }))
    .then(async (choice) => {
      if (choice !== 'save') return choice === 'discard';
      const stored = await Promise.all(unsavedNow().map((w) => w.save()));
      return stored.every(Boolean);
    })
    .finally(() => useUnsaved.setState({ leaving: null }));
  useUnsaved.setState({ leaving: next });
  return next;
}

export function answerLeave(choice: LeaveChoice) {
  const { answer } = useUnsaved.getState();
  useUnsaved.setState({ answer: null });
  answer?.(choice);
}

/**
 * Registers the calling screen while it is mounted: `unsaved` tells, when
 * asked, whether it holds unsaved edits; `save` stores them when the user
 * chooses to save before leaving. The latest functions given are used, so
 * they may close over the screen's current state.
 */
export function useUnsavedWork(unsaved: () => boolean, save: () => Promise<boolean>) {
  const latest = useRef({ unsaved, save });
  useLayoutEffect(() => {
    latest.current = { unsaved, save };
  });
  useEffect(() => {
    const work: UnsavedWork = { unsaved: () => latest.current.unsaved(), save: () => latest.current.save() };
    useUnsaved.setState((s) => ({ held: [...s.held, work] }));
    return () => useUnsaved.setState((s) => ({ held: s.held.filter((w) => w !== work) }));
  }, []);
}
