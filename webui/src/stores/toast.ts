import { create } from 'zustand';

export type ToastType = 'success' | 'warning' | 'info' | 'error';

export interface Toast {
  id: number;
  text: string;
  type: ToastType | string;
}

export const TOAST_LIFETIME_MS = 2_800;

interface ToastState {
  toasts: Toast[];
  show: (text: string, type?: ToastType | string) => void;
  dismiss: (id: number) => void;
}

let nextId = 1;

export const useToasts = create<ToastState>()((set, get) => ({
  toasts: [],
  show: (text, type = 'info') => {
    const id = nextId++;
    set({ toasts: [...get().toasts, { id, text: String(text), type }] });
    setTimeout(() => get().dismiss(id), TOAST_LIFETIME_MS);
  },
  dismiss: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
}));

/** Shorthand for code that is not a view. */
export const toast = (text: string, type?: ToastType) => useToasts.getState().show(text, type);
