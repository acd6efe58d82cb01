// The window's top bar: documents and open on the left, the title in the middle, the reading
// tools, update, version and settings on the right.

import { fireReaderCommand } from '../stores/reader_port';
import { openPdfWithDialog } from '../library/open_pdf';
import { AppStore } from '../stores/app';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import { Icon } from './icons';
import { isAppleKeyboard } from './platform';
import { APP_VERSION, BUILD_COMMIT, BUILD_DATE } from './product';
import { formatShortcut } from './shortcuts';

const written = (keys: string) => formatShortcut(keys, isAppleKeyboard);

export function VersionLabel() {
  return (
    <span
      className="version-label"
      title={`Zorvane ${APP_VERSION}, built ${BUILD_DATE} from commit ${BUILD_COMMIT}`}
    >
      v{APP_VERSION} · {BUILD_COMMIT}
    </span>
  );
}

export function TopBar() {
  const current = useStore(AppStore, (s) => s.current);
  const opening = useStore(AppStore, (s) => s.opening);
  const showSidebar = useStore(AppStore, (s) => s.showSidebar);
  const showPanel = useStore(AppStore, (s) => s.showPanel);
  const update = useStore(AppStore, (s) => s.update);
  const updateState = useStore(AppStore, (s) => s.updateState);
  const app = AppStore.get();
  const hasDocument = current !== null;
  const boxMode = useStore(ReaderStore, (s) => s.boxMode);

  return (
    <header className="top-bar drag-region">
      <div className="top-bar-side">
        <button
          type="button"
          className="icon-button"
          aria-label={showSidebar ? 'Hide documents' : 'Show documents'}
          title="Documents"
          disabled={!hasDocument}
          onClick={() => app.set({ showSidebar: !AppStore.get().showSidebar })}
        >
          <Icon name="sidebar" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Open PDF"
          title={`Open PDF (${written('mod+o')})`}
          disabled={opening}
          onClick={() => void openPdfWithDialog()}
        >
          <Icon name="open" />
        </button>
      </div>
      <div className="top-bar-title drag-region" dir="auto">
        {current?.document.title || 'Zorvane'}
      </div>
      <div className="top-bar-side end">
        {hasDocument && (
          <>
            <button
              type="button"
              className="icon-button"
              aria-label={boxMode ? 'Turn off box select' : 'Box select'}
              title="Box select: drag a rectangle around text to translate it (B)"
              onClick={() => fireReaderCommand('toggle-box')}
            >
              <Icon name="box" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Search"
              title={`Search (${written('mod+f')})`}
              onClick={() => fireReaderCommand('search')}
            >
              <Icon name="search" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Distraction-free reading"
              title={`Distraction-free (${written('shift+mod+f')})`}
              onClick={() => app.set({ focusMode: true })}
            >
              <Icon name="focus" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={showPanel ? 'Hide AI panel' : 'Show AI panel'}
              title={`AI panel (${written('mod+\\')})`}
              onClick={() => app.set({ showPanel: !AppStore.get().showPanel })}
            >
              <Icon name="panel" />
            </button>
          </>
        )}
        {update && (
          <button
            type="button"
            className="update-button"
            title={`Install version ${update.version} and restart`}
            disabled={updateState === 'downloading'}
            onClick={() => void app.installUpdate()}
          >
            {updateState === 'downloading' ? 'Updating…' : `Update to ${update.version}`}
          </button>
        )}
        <VersionLabel />
        <button
          type="button"
          className="icon-button"
          aria-label="Settings"
          title={`Settings (${written('mod+,')})`}
          onClick={() => app.set({ settingsOpen: true, signInOpen: false })}
        >
          <Icon name="settings" />
        </button>
      </div>
    </header>
  );
}
