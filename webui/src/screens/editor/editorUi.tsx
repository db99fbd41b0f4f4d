/** The editor's small pieces: toolbar buttons, menus and popovers. */
import { Loader2 } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export type Menu = null | { x: number; y: number; clip?: string; track?: number };

/**
 * A toolbar button: 32 px high, a 14 px icon and an optional label. `labels`
 * lists every label the button can show: it is as wide as the widest, so
 * a change of label moves nothing beside it.
 */
export function Tool({ icon, label, labels, onClick, disabled, spin, danger, title, active }: {
  icon: ReactNode; label?: string; labels?: string[]; onClick?: () => void; disabled?: boolean; spin?: boolean; danger?: boolean;
  title?: string; active?: boolean;
}) {
  // The other labels take room unseen, drawn by the style alone so that the button's text stays its own label.
  const text = labels ? (
    <span className="grid tabular-nums">
      {labels.map((l) => (
        <span key={l} data-label={l} aria-hidden className="invisible col-start-1 row-start-1 before:content-[attr(data-label)]" />
      ))}
      <span className="col-start-1 row-start-1">{label}</span>
    </span>
  ) : label;
  return (
    <button
      type="button"
      title={title ?? label}
      disabled={disabled}
      onClick={onClick}
      className={`flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-line-btn px-2.5 text-[12px] disabled:opacity-40 ${
        danger ? 'hover:text-err' : 'hover:text-t1'} ${active ? 'text-accent' : 'text-t2'}`}
    >
      <span className={`flex h-3.5 w-3.5 items-center ${spin ? 'animate-spin' : ''}`}>{spin ? <Loader2 size={14} /> : icon}</span>
      {text}
    </button>
  );
}

/** A small menu under its trigger, placed on the window so that a toolbar or lanes that scroll cannot clip it. */
export function Popover({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const mark = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const r = mark.current?.parentElement?.getBoundingClientRect();
    if (r) setAt({ left: Math.max(0, Math.min(r.left, window.innerWidth - 280)), top: r.bottom + 4 });
  }, []);
  return (
    <>
      <span ref={mark} hidden />
      <div className="fixed inset-0 z-20" onClick={onClose} />
      <div className="fixed z-30 rounded-lg border border-line bg-card p-1 shadow-lg" style={at ?? { visibility: 'hidden' }}>{children}</div>
    </>
  );
}

export function MenuRow({ onClick, danger, accent, children }: { onClick: () => void; danger?: boolean; accent?: boolean; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} className={`block w-full whitespace-nowrap rounded px-3 py-1.5 text-left text-[12.5px] hover:bg-navsel ${danger ? 'text-err' : accent ? 'text-accent' : 'text-t2'}`}>
      {children}
    </button>
  );
}

export function ContextMenu({ menu, onClose, children }: { menu: NonNullable<Menu>; onClose: () => void; children: ReactNode }) {
  const left = Math.min(menu.x, window.innerWidth - 150);
  const topY = Math.min(menu.y, window.innerHeight - 200);
  return (
    <>
      <div className="fixed inset-0 z-40" onClick={onClose} onContextMenu={(e) => { e.preventDefault(); onClose(); }} />
      <div className="fixed z-50 min-w-[140px] rounded-lg border border-line bg-card p-1 shadow-lg" style={{ left, top: topY }} data-testid="editor-menu">{children}</div>
    </>
  );
}
