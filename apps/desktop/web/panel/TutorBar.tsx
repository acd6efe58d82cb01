// The tutor bar under the reader: carries the session while the panel shows another tab or is
// hidden. Its host ends the session when the open book changes or the reader closes, so a session
// never outlives its book.

import { useEffect } from 'react';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { attachTutorToReader, isActive, TutorStore } from '../stores/tutor';
import { ClickWord, MicButton, SessionCountdown } from './TutorTab';
import { barLine } from './tutor_view';
import { IconButton } from '../ui/IconButton';

const showConversation = () => LayoutStore.get().showPanelTab('tutor');

function TutorBar() {
  const status = useStore(TutorStore, (s) => s.status);
  const error = useStore(TutorStore, (s) => s.error);
  const notice = useStore(TutorStore, (s) => s.notice);
  const speaking = useStore(TutorStore, (s) => s.speaking);
  const muted = useStore(TutorStore, (s) => s.muted);
  const following = useStore(TutorStore, (s) => s.following);
  const messages = useStore(TutorStore, (s) => s.messages);
  const line = barLine({ status, error, notice, speaking, muted, following, messages });
  const active = isActive(status);
  const closeLabel = active ? 'Turn off the tutor' : 'Close';
  return (
    <div
      className={status === 'connecting' ? 'tutor-bar connecting' : 'tutor-bar'}
      role="region"
      aria-label="Tutor"
    >
      <MicButton ring />
      <button
        type="button"
        className="tutor-bar-line"
        title="Show the conversation"
        onClick={showConversation}
      >
        <span className={status === 'connecting' ? 'shimmer' : undefined}>
          <ClickWord parts={line} />
        </span>
      </button>
      {status === 'live' && <SessionCountdown />}
      {(status === 'ended' || error) && (
        <button type="button" onClick={() => TutorStore.get().restart()}>
          {error ? 'Retry' : 'Talk again'}
        </button>
      )}
      <IconButton
        icon="chevronUp"
        size={16}
        label="Show the conversation"
        title="Show the conversation"
        onClick={showConversation}
      />
      <IconButton
        icon="close"
        size={16}
        label={closeLabel}
        title={closeLabel}
        onClick={() => TutorStore.get().end()}
      />
    </div>
  );
}

/** Mounted under the reader while a document is open. */
export function TutorBarHost() {
  const hasTopic = useStore(TutorStore, (s) => s.topic !== null);
  const panelOnTutor = useStore(
    LayoutStore,
    (s) => s.showPanel && !s.focusMode && s.panelTab === 'tutor',
  );

  useEffect(() => attachTutorToReader(), []);

  if (!hasTopic || panelOnTutor) return null;
  return <TutorBar />;
}
