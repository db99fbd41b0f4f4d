/**
 * The script editor's own undo history. Changes within `UNDO_MERGE_MS` of the
 * step's first change form one step; at most `UNDO_LIMIT` steps are kept.
 */
export const UNDO_LIMIT = 300;
export const UNDO_MERGE_MS = 350;

export interface UndoHistory {
  undo: string[];
  redo: string[];
  /** When the last step was recorded, in ms; 0 means the next change starts a step. */
  lastStepAt: number;
  /** The last text the editor produced itself, to tell outside changes apart. */
  own: string | null;
}

export const emptyHistory = (): UndoHistory => ({ undo: [], redo: [], lastStepAt: 0, own: null });

/** Records a change from `before` to `after` made at `now`; `force` always opens a step. */
export function recordChange(h: UndoHistory, before: string, after: string, now: number, force = false): UndoHistory {
  const elapsed = now - h.lastStepAt;
  // A clock that went back (a changed system time) starts a step too.
  if (!force && h.lastStepAt !== 0 && elapsed >= 0 && elapsed <= UNDO_MERGE_MS) return { ...h, own: after };
  const undo = [...h.undo, before];
  if (undo.length > UNDO_LIMIT) undo.shift();
  return { undo, redo: [], lastStepAt: now, own: after };
}

/** Steps back from `current`; null when there is nothing to undo. */
export function undoStep(h: UndoHistory, current: string): { history: UndoHistory; text: string } | null {
  if (h.undo.length === 0) return null;
  const text = h.undo[h.undo.length - 1];
  return { history: { undo: h.undo.slice(0, -1), redo: [...h.redo, current], lastStepAt: 0, own: text }, text };
}

/** Steps forward from `current`; null when there is nothing to redo. */
export function redoStep(h: UndoHistory, current: string): { history: UndoHistory; text: string } | null {
  if (h.redo.length === 0) return null;
  const text = h.redo[h.redo.length - 1];
  return { history: { undo: [...h.undo, current], redo: h.redo.slice(0, -1), lastStepAt: 0, own: text }, text };
}

/** A value the editor did not produce (another episode, an AI answer) starts a fresh history. */
export function acceptValue(h: UndoHistory, value: string): UndoHistory {
  return h.own === value ? h : { ...emptyHistory(), own: value };
}
