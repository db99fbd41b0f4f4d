import { createPortal } from 'react-dom';
import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode, Ref, TextareaHTMLAttributes } from 'react';

const cx = (...parts: (string | false | null | undefined)[]) => parts.filter(Boolean).join(' ');

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';

const VARIANT: Record<ButtonVariant, string> = {
  primary: 'bg-accent text-on-accent border border-transparent enabled:hover:bg-accent-hi',
  secondary: 'border border-line-btn text-t2 enabled:hover:border-t4 enabled:hover:text-t1',
  ghost: 'border border-transparent text-t3 enabled:hover:text-t1',
  danger: 'border border-err/50 text-err enabled:hover:bg-err/10',
};

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'className'> {
  variant?: ButtonVariant;
  className?: string;
  /** Unsaved changes: any enabled variant takes the primary look. */
  dirty?: boolean;
  children?: ReactNode;
}

export function Button({ variant = 'primary', className, dirty, disabled, type = 'button', children, ...rest }: ButtonProps) {
  const look = dirty && !disabled ? VARIANT.primary : VARIANT[variant];
  return (
    <button
      type={type}
      disabled={disabled}
      data-variant={dirty && !disabled ? 'primary' : variant}
      className={cx(
        'inline-flex items-center justify-center gap-1.5 rounded-[9px] px-4 py-2 text-[13px] font-medium transition-colors duration-150',
        'disabled:cursor-not-allowed disabled:opacity-45',
        look,
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

const FIELD_LOOK =
  'w-full rounded-lg border border-line-input bg-input px-3 py-2 text-[13px] text-t1 outline-none placeholder:text-t4 focus:border-accent';

export function TextInput({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input autoCapitalize="off" autoCorrect="off" spellCheck={false} {...rest} className={cx(FIELD_LOOK, className)} />;
}

/**
 * A text area; `busy` while a request is writing its text (an AI suggestion):
 * it takes no typing then, which the answer would overwrite, and looks busy.
 */
export function TextArea({
  className,
  busy = false,
  readOnly,
  ...rest
}: TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement>; busy?: boolean }) {
  return (
    <textarea
      autoCapitalize="off"
      autoCorrect="off"
      spellCheck={false}
      {...rest}
      readOnly={busy || readOnly}
      aria-busy={busy || undefined}
      className={cx(FIELD_LOOK, 'resize-none leading-relaxed', busy && 'cursor-wait animate-pulse text-t3', className)}
    />
  );
}

export function Field({ label, hint, className, children }: { label: ReactNode; hint?: ReactNode; className?: string; children: ReactNode }) {
  return (
    <label className={cx('block', className)}>
      <span className="mb-1.5 flex items-baseline justify-between">
        <span className="text-[12px] font-medium text-t3">{label}</span>
        {hint != null && <span className="text-[10.5px] text-t4">{hint}</span>}
      </span>
      {children}
    </label>
  );
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  width?: number;
  children?: ReactNode;
}

/**
 * Closes only through its own button: a stray click must not lose input.
 * Drawn into the body, so a screen's entry animation (a transform) cannot
 * shrink the overlay to that screen's box.
 */
export function Modal({ open, onClose, title, width = 520, children }: ModalProps) {
  if (!open) return null;
  return createPortal(
    <div className="fixed inset-0 z-40 flex items-start justify-center overflow-y-auto bg-black/55 p-6" role="presentation">
      <div
        role="dialog"
        aria-modal="true"
        className="animate-vs-slide my-auto rounded-2xl border border-line bg-card p-5"
        style={{ width, maxWidth: '94vw' }}
      >
        <div className="mb-4 flex items-center justify-between gap-3">
          <div className="text-[19px] font-bold">{title}</div>
          <button
            type="button"
            aria-label="close"
            onClick={onClose}
            className="flex h-6 w-8 items-center justify-center rounded text-t3 hover:bg-close-hover hover:text-t1"
          >
            ✕
          </button>
        </div>
        {children}
      </div>
    </div>,
    document.body,
  );
}

export type BadgeColor = 'gray' | 'accent' | 'ok' | 'err' | 'info' | 'prop';

const BADGE: Record<BadgeColor, string> = {
  gray: 'text-t3 bg-t3/10',
  accent: 'text-accent bg-accent/10',
  ok: 'text-ok bg-ok/10',
  err: 'text-err bg-err/10',
  info: 'text-info bg-info/10',
  prop: 'text-prop bg-prop/10',
};

export function Badge({ color = 'gray', className, children }: { color?: BadgeColor; className?: string; children?: ReactNode }) {
  return (
    <span className={cx('inline-flex items-center rounded-full px-2 py-0.5 text-[10.5px]', BADGE[color] ?? BADGE.gray, className)}>
      {children}
    </span>
  );
}
