import { create } from 'zustand';

export interface ConfirmOptions {
  title?: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
}

interface ConfirmState {
  open: boolean;
  options: ConfirmOptions | null;
  pending: ((answer: boolean) => void) | null;
  request: (options: ConfirmOptions) => Promise<boolean>;
  respond: (answer: boolean) => void;
}

export const useConfirm = create<ConfirmState>()((set, get) => ({
  open: false,
  options: null,
  pending: null,
  request: (options) =>
    new Promise<boolean>((resolve) => {
      // Only one question can be on screen. A newer request replaces the
      // older one, whose caller hears "no" instead of waiting forever.
      const previous = get().pending;
      set({ open: true, options, pending: resolve });
      previous?.(false);
    }),
  respond: (answer) => {
    const pending = get().pending;
    set({ open: false, options: null, pending: null });
    pending?.(answer);
  },
}));

export const askConfirm = (options: ConfirmOptions) => useConfirm.getState().request(options);
