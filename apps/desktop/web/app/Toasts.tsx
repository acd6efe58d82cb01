// The one toast list of the window: a polite live region with one item per toast.

import { ToastsStore } from '../stores/toasts';
import { useStore } from '../stores/create_store';

export function ToastList() {
  const toasts = useStore(ToastsStore, (s) => s.toasts);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast ${toast.tone}`}>
          <span className="toast-message">{toast.message}</span>
          {toast.action && (
            <button type="button" className="link toast-action" onClick={toast.action.run}>
              {toast.action.label}
            </button>
          )}
          <button
            type="button"
            className="toast-dismiss"
            aria-label="Dismiss"
            onClick={() => ToastsStore.get().dismissToast(toast.id)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
