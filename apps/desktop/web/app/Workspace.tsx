// The working window: top bar, notice bars, the documents sidebar, the library or the reader,
// the AI panel, the status bar, and the dialogs and overlays above them.

import { LibraryScreen } from '../library/LibraryScreen';
import { DocumentsSidebar } from '../library/DocumentsSidebar';
import { DocumentsStore } from '../stores/documents';
import { LayoutStore } from '../stores/layout';
import { useStore } from '../stores/create_store';
import { NoticeBars } from './NoticeBars';
import { SettingsDialog } from './settings/SettingsDialog';
import {
  AiPanelSlot,
  FeedbackSlot,
  ReaderSlot,
  SignInSlot,
  StatusBarSlot,
  TutorBarSlot,
} from './slots';
import { ToastList } from './Toasts';
import { TopBar } from './TopBar';

export function Workspace({ dragging }: { dragging: boolean }) {
  const reading = useStore(DocumentsStore, (s) => s.current !== null);
  const focusMode = useStore(LayoutStore, (s) => s.focusMode);
  const showSidebar = useStore(LayoutStore, (s) => s.showSidebar);
  const showPanel = useStore(LayoutStore, (s) => s.showPanel);
  const opening = useStore(DocumentsStore, (s) => s.opening);

  const classes = ['app'];
  if (reading) classes.push('reading');
  if (focusMode) classes.push('focus');

  return (
    <div className={classes.join(' ')}>
      {!focusMode && <TopBar />}
      {!focusMode && <NoticeBars />}
      <div className="workspace">
        {reading && showSidebar && !focusMode && <DocumentsSidebar />}
        <main className="main-area">
          {reading ? (
            <>
              <ReaderSlot />
              <TutorBarSlot />
            </>
          ) : (
            <LibraryScreen />
          )}
        </main>
        {reading && showPanel && !focusMode && <AiPanelSlot />}
      </div>
      {reading && !focusMode && <StatusBarSlot />}
      {focusMode && (
        <button
          type="button"
          className="exit-focus"
          onClick={() => LayoutStore.get().setFocusMode(false)}
        >
          Exit focus (Esc)
        </button>
      )}
      {dragging && (
        <div className="drop-overlay">
          <div className="drop-overlay-text">Drop a PDF to open it</div>
        </div>
      )}
      {opening && (
        <div className="opening-bar" role="progressbar" aria-label="Opening document" />
      )}
      <FeedbackSlot hidden={focusMode} />
      <SettingsDialog />
      <SignInSlot />
      <ToastList />
    </div>
  );
}
