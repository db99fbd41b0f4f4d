import { useEffect, useLayoutEffect, useRef } from 'react';
import { create } from 'zustand';

/** A screen that may hold edits the back end does not have yet. */
export interface UnsavedWork {
  /** Whether it holds such edits now. */
  unsaved: () => boolean;
  /** Stores the edits; resolves false when they could not be stored (the screen has said why). */
  save: () => Promise<boolean>;
  /**
   * Stores already under way (a field saved as it lost the focus), or null
   * when there are none. A leave waits for them before it asks, since they
   * decide whether anything is left unsaved.
   */
  settling?: () => Promise<unknown> | null;
}

/** The longest a leave waits for stores under way before it asks anyway. */
export const SETTLE_WAIT_MS = 2000;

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

/** Resolves once the stores under way have ended, or after SETTLE_WAIT_MS; null when none are under way. */
function settled(): Promise<void> | null {
  const under = useUnsaved.getState().held.flatMap((w) => w.settling?.() ?? []);
  if (under.length === 0) return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, SETTLE_WAIT_MS)));
  const ended = Promise.allSettled(under).then(() => undefined);
  return Promise.race([ended, bound]).finally(() => clearTimeout(timer));
}

function ask(): Promise<boolean> {
  if (!holdsUnsavedWork()) return Promise.resolve(true);
  return new Promise<LeaveChoice>((resolve) => useUnsaved.setState({ answer: resolve })).then(async (choice) => {
    if (choice !== 'save') return choice === 'discard';
    const stored = await Promise.all(unsavedNow().map((w) => w.save()));
    return stored.every(Boolean);
  });
}

/**
 * Asks before the page drops what its screens hold: another screen, another
 * episode, the window closing. Resolves true at once when nothing is unsaved.
 * Stores under way are waited for first: when they leave nothing unsaved it
 * resolves true without a question. Otherwise the user chooses: save (true
 * once every screen's edits are stored, false when one could not be),
 * discard (true) or stay (false). Asked again while the question is open,
 * it waits for the same answer.
 */
export function confirmLeave(): Promise<boolean> {
  const { leaving } = useUnsaved.getState();
  if (leaving) return leaving;
  if (!holdsUnsavedWork()) return Promise.resolve(true);
  const waiting = settled();
  const next = (waiting ? waiting.then(ask) : ask()).finally(() => useUnsaved.setState({ leaving: null }));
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
 * asked, whether it holds unsaved edits (stores under way count); `save`
 * stores them when the user chooses to save before leaving; `settling`
 * hands over the stores under way. The latest functions given are used, so
 * they may close over the screen's current state.
 */
export function useUnsavedWork(unsaved: () => boolean, save: () => Promise<boolean>, settling: () => Promise<unknown> | null = () => null) {
  const latest = useRef({ unsaved, save, settling });
  useLayoutEffect(() => {
    latest.current = { unsaved, save, settling };
  });
  useEffect(() => {
    const work: UnsavedWork = {
      unsaved: () => latest.current.unsaved(),
      save: () => latest.current.save(),
      settling: () => latest.current.settling(),
    };
    useUnsaved.setState((s) => ({ held: [...s.held, work] }));
    return () => useUnsaved.setState((s) => ({ held: s.held.filter((w) => w !== work) }));
  }, []);
}
