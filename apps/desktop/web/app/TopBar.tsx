// The window's top bar: documents and open on the left, the title in the middle, the reading
// tools, update, version and settings on the right.

import { fireReaderCommand } from '../stores/reader_port';
import { openPdfWithDialog } from '../library/open_pdf';
import { DocumentsStore } from '../stores/documents';
import { LayoutStore } from '../stores/layout';
import { UpdatesStore } from '../stores/updates';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import { isAppleKeyboard } from '../ui/platform';
import { APP_VERSION, BUILD_COMMIT, BUILD_DATE } from '../api/product';
import { formatShortcut } from '../ui/shortcuts';
import { IconButton } from '../ui/IconButton';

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
  const current = useStore(DocumentsStore, (s) => s.current);
  const opening = useStore(DocumentsStore, (s) => s.opening);
  const showSidebar = useStore(LayoutStore, (s) => s.showSidebar);
  const showPanel = useStore(LayoutStore, (s) => s.showPanel);
  const update = useStore(UpdatesStore, (s) => s.update);
  const updateState = useStore(UpdatesStore, (s) => s.updateState);
  const hasDocument = current !== null;
  const boxMode = useStore(ReaderStore, (s) => s.boxMode);

  return (
    <header className="top-bar drag-region">
      <div className="top-bar-side">
        <IconButton
          icon="sidebar"
          label={showSidebar ? 'Hide documents' : 'Show documents'}
          title="Documents"
          disabled={!hasDocument}
          onClick={() => LayoutStore.get().toggleSidebar()}
        />
        <IconButton
          icon="open"
          label="Open PDF"
          title={`Open PDF (${written('mod+o')})`}
          disabled={opening}
          onClick={() => void openPdfWithDialog()}
        />
      </div>
      <div className="top-bar-title drag-region" dir="auto">
        {current?.document.title || 'Zorvane'}
      </div>
      <div className="top-bar-side end">
        {hasDocument && (
          <>
            <IconButton
              icon="box"
              label={boxMode ? 'Turn off box select' : 'Box select'}
              title="Box select: drag a rectangle around text to translate it (B)"
              onClick={() => fireReaderCommand('toggle-box')}
            />
            <IconButton
              icon="search"
              label="Search"
              title={`Search (${written('mod+f')})`}
              onClick={() => fireReaderCommand('search')}
            />
            <IconButton
              icon="focus"
              label="Distraction-free reading"
              title={`Distraction-free (${written('shift+mod+f')})`}
              onClick={() => LayoutStore.get().setFocusMode(true)}
            />
            <IconButton
              icon="panel"
              label={showPanel ? 'Hide AI panel' : 'Show AI panel'}
              title={`AI panel (${written('mod+\\')})`}
              onClick={() => LayoutStore.get().togglePanel()}
            />
          </>
        )}
        {update && (
          <button
            type="button"
            className="update-button"
            title={`Install version ${update.version} and restart`}
            disabled={updateState === 'downloading'}
            onClick={() => void UpdatesStore.get().installUpdate()}
          >
            {updateState === 'downloading' ? 'Updating…' : `Update to ${update.version}`}
          </button>
        )}
        <VersionLabel />
        <IconButton
          icon="settings"
          label="Settings"
          title={`Settings (${written('mod+,')})`}
          onClick={() => LayoutStore.get().openSettings()}
        />
      </div>
    </header>
  );
}
