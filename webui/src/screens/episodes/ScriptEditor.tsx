import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, type KeyboardEvent } from 'react';
import { highlightScript, type MarkKind } from './scriptMarks';
import { acceptValue, emptyHistory, recordChange, redoStep, undoStep, type UndoHistory } from './undoHistory';

export interface ScriptEditorProps {
  value: string;
  onChange: (text: string) => void;
  onBlur?: () => void;
  onSave?: () => void;
  names: string[];
  placeholder?: string;
  /** Milliseconds now; tests hand in their own clock. */
  now?: () => number;
}

export interface ScriptEditorHandle {
  insertAtCursor: (text: string) => void;
}

const MARK_CLASS: Record<MarkKind, string> = {
  heading: 'text-info font-semibold',
  speaker: 'text-accent font-medium',
  name: 'text-accent',
};

// Gutter, highlighted copy and field must share metrics so lines align. The
// monospaced face has no Chinese glyphs; the bundled sans face supplies them.
const METRICS = 'text-[12.5px] leading-[1.6]';
const FONT = { fontFamily: 'var(--font-mono), "Noto Sans SC"' };

export const ScriptEditor = forwardRef<ScriptEditorHandle, ScriptEditorProps>(function ScriptEditor(
  { value, onChange, onBlur, onSave, names, placeholder, now = () => Date.now() },
  ref,
) {
  const field = useRef<HTMLTextAreaElement>(null);
  const copy = useRef<HTMLPreElement>(null);
  const gutter = useRef<HTMLDivElement>(null);
  const history = useRef<UndoHistory>(emptyHistory());

  // A value the editor did not produce (another episode, an AI answer) starts a fresh history.
  history.current = acceptValue(history.current, value);

  const lines = useMemo(() => highlightScript(value, names), [value, names]);
  const lineCount = useMemo(() => value.split('\n').length, [value]);

  const change = (next: string, force = false) => {
    history.current = recordChange(history.current, value, next, now(), force);
    onChange(next);
  };

  const step = (dir: 'undo' | 'redo') => {
    const moved = (dir === 'undo' ? undoStep : redoStep)(history.current, value);
    if (!moved) return;
    history.current = moved.history;
    onChange(moved.text);
  };

  useImperativeHandle(ref, () => ({
    insertAtCursor(text: string) {
      const el = field.current;
      const start = el ? el.selectionStart ?? value.length : value.length;
      const end = el ? el.selectionEnd ?? start : value.length;
      change(value.slice(0, start) + text + value.slice(end), true);
      requestAnimationFrame(() => {
        const f = field.current;
        if (!f) return;
        f.focus();
        f.setSelectionRange(start + text.length, start + text.length);
      });
    },
  }));

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    const key = e.key.toLowerCase();
    if (key === 'z' && !e.shiftKey) step('undo');
    else if ((key === 'z' && e.shiftKey) || key === 'y') step('redo');
    else if (key === 's') onSave?.();
    else return;
    e.preventDefault();
  };

  const onScroll = () => {
    const f = field.current;
    if (!f) return;
    if (copy.current) {
      copy.current.scrollTop = f.scrollTop;
      copy.current.scrollLeft = f.scrollLeft;
    }
    if (gutter.current) gutter.current.scrollTop = f.scrollTop;
  };

  useEffect(onScroll, [value]);

  return (
    <div className="flex min-h-0 flex-1 overflow-hidden rounded-lg border border-line-input bg-input" data-testid="script-editor">
      <div
        ref={gutter}
        aria-hidden
        style={FONT}
        className={`${METRICS} shrink-0 overflow-hidden border-r border-hair bg-card-deep px-2 py-3 text-right text-t4 select-none`}
      >
        {Array.from({ length: lineCount }, (_, i) => (
          <div key={i}>{i + 1}</div>
        ))}
      </div>
      <div className="relative min-w-0 flex-1">
        <pre
          ref={copy}
          aria-hidden
          data-testid="script-highlight"
          style={FONT}
          className={`${METRICS} pointer-events-none absolute inset-0 m-0 overflow-hidden p-3 whitespace-pre text-t1`}
        >
          {value === ''
            ? ' '
            : lines.map((line, i) => (
                <span key={i}>
                  {line.map((seg, j) =>
                    seg.mark ? (
                      <span key={j} data-mark={seg.mark} className={MARK_CLASS[seg.mark]}>
                        {seg.text}
                      </span>
                    ) : (
                      seg.text
                    ),
                  )}
                  {i < lines.length - 1 ? '\n' : ''}
                </span>
              ))}
        </pre>
        <textarea
          ref={field}
          value={value}
          placeholder={placeholder}
          wrap="off"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          data-testid="script-field"
          onChange={(e) => change(e.target.value)}
          onKeyDown={onKeyDown}
          onScroll={onScroll}
          onBlur={onBlur}
          className={`${METRICS} absolute inset-0 h-full w-full resize-none overflow-auto bg-transparent p-3 whitespace-pre text-transparent outline-none placeholder:text-t4`}
          style={{ ...FONT, caretColor: '#d8d8d8' }}
        />
      </div>
    </div>
  );
});
