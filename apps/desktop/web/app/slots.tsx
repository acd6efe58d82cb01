// Places in the window for screens that other work delivers: the reader with its tutor bar,
// status bar and AI panel, the feedback button and panel, and the sign-in dialog. Each renders
// a plain placeholder (or nothing) until its screen replaces it here.

import { AppStore } from '../stores/app';
import { useStore } from '../stores/create_store';

/** The reader of the current document. */
export function ReaderSlot() {
  const title = useStore(AppStore, (s) => s.current?.document.title ?? '');
  const language = useStore(AppStore, (s) => s.current?.document.sourceLanguage ?? undefined);
  return (
    <div className="reader reader-placeholder" lang={language}>
      <div className="reader-loading" dir="auto">
        {title}
      </div>
    </div>
  );
}

export function TutorBarSlot() {
  return null;
}

export function AiPanelSlot() {
  return <aside className="ai-panel" aria-label="AI panel" />;
}

export function StatusBarSlot() {
  return <footer className="status-bar" />;
}

export function FeedbackSlot(_props: { hidden: boolean }) {
  return null;
}

export function SignInSlot() {
  return null;
}
