// The short messages at the bottom of the window.
//
// Invariants: ids grow and are never reused; each toast removes itself after its lifetime (longer
// for errors, longest for one with an action); dismissing an unknown id changes nothing.

import { normalizeError } from '../api/errors';
import { createStore } from './create_store';

export type ToastTone = 'info' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
  action: ToastAction | null;
}

export const TOAST_MS = { info: 4_000, error: 8_000, action: 30_000 } as const;

export interface ToastsState {
  toasts: Toast[];

  toast(message: string, tone?: ToastTone, action?: ToastAction): number;
  /** The error toast for a failed user action. */
  fail(error: unknown): number;
  dismissToast(id: number): void;
}

export const ToastsStore = createStore<ToastsState>((set, get) => {
  let toastCounter = 0;
  return {
    toasts: [],

    toast(message, tone = 'info', action) {
      const id = ++toastCounter;
      set((s) => ({ toasts: [...s.toasts, { id, message, tone, action: action ?? null }] }));
      const lifetime = action ? TOAST_MS.action : TOAST_MS[tone];
      setTimeout(() => get().dismissToast(id), lifetime);
      return id;
    },

    fail: (error) => get().toast(normalizeError(error).message, 'error'),

    dismissToast(id) {
      set((s) =>
        s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s,
      );
    },
  };
});
