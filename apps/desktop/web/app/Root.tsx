// The one view mounted into the page: it starts the application, listens to the native side,
// the keyboard and drag-and-drop, applies the theme, and shows the boot screen, onboarding or
// the working window.

import { useEffect, useLayoutEffect, useState } from 'react';
import { CommandApi } from '../api/commands';
import { onDragDrop, onFilesOpened, onSyncApplied } from '../api/events';
import { AccountStore, installGuestNudge } from '../stores/account';
import { DocumentsStore } from '../stores/documents';
import { RemoteConfigStore } from '../stores/remote_config';
import { SettingsStore } from '../stores/settings';
import { AppStore } from '../stores/app';
import { ToastsStore } from '../stores/toasts';
import { useStore } from '../stores/create_store';
import { handleSyncReport } from '../stores/sync';
import { BootScreen } from './BootScreen';
import { Onboarding } from './Onboarding';
import { isAppleKeyboard } from '../ui/platform';
import { installShortcuts } from './shortcut_actions';
import { applyTheme } from './theme';
import { loadReadingScreens } from './slots';
import { ToastList } from './Toasts';
import { Workspace } from './Workspace';

export const WARM_UP_DELAY_MS = 3_000;

// The start-up sequence runs once per page: main.tsx starts it before the first render, so
// the native side reads while the page renders; the root's mount starts it otherwise.
let started: Promise<void> | null = null;

export function start(): void {
  started ??= AppStore.get()
    .init()
    .then(() => DocumentsStore.get().openPendingFiles());
}

/** The first dropped path that is a PDF (by its extension, any case). */
export function firstPdf(paths: readonly string[]): string | null {
  return paths.find((path) => path.toLowerCase().endsWith('.pdf')) ?? null;
}

export function Root() {
  const ready = useStore(AppStore, (s) => s.ready);
  const signedIn = useStore(AccountStore, (s) => s.account.signedIn);
  const notOnboarded = useStore(
    SettingsStore,
    (s) => s.settings !== null && !s.settings.learning.onboarded,
  );
  const onboarding = !signedIn && notOnboarded;
  const [dragging, setDragging] = useState(false);

  useEffect(() => installShortcuts(window, isAppleKeyboard), []);

  useLayoutEffect(() => {
    start();
    const warmUp = setTimeout(() => {
      CommandApi.warmUpOcr().catch(() => undefined);
    }, WARM_UP_DELAY_MS);
    const removeFilesOpened = onFilesOpened(() => void DocumentsStore.get().openPendingFiles());
    return () => {
      clearTimeout(warmUp);
      removeFilesOpened();
    };
  }, []);

  useEffect(() => {
    const onFocus = () => void RemoteConfigStore.get().loadRemoteConfig();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  useEffect(() => installGuestNudge(), []);

  // The reader's script loads while the book is being opened, not after.
  useEffect(() => {
    const bookComing = (s: { opening: boolean; current: unknown }) => {
      if (s.opening || s.current !== null) void loadReadingScreens().catch(() => undefined);
    };
    bookComing(DocumentsStore.get());
    return DocumentsStore.subscribe(bookComing);
  }, []);

  useEffect(() => onSyncApplied((report) => void handleSyncReport(report)), []);

  useEffect(() => {
    let shown = SettingsStore.get().settings;
    if (shown) applyTheme(shown);
    return SettingsStore.subscribe((state) => {
      if (state.settings && state.settings !== shown) {
        shown = state.settings;
        applyTheme(state.settings);
      }
    });
  }, []);

  useEffect(
    () =>
      onDragDrop({
        onEnter: () => setDragging(true),
        onOver: () => setDragging(true),
        onLeave: () => setDragging(false),
        onDrop: (paths) => {
          setDragging(false);
          const pdf = firstPdf(paths);
          if (pdf) void DocumentsStore.get().openPath(pdf);
          else if (paths.length > 0) ToastsStore.get().toast('Only PDF files can be opened for now.');
        },
      }),
    [],
  );

  if (!ready) return <BootScreen />;
  if (onboarding) {
    return (
      <>
        <Onboarding />
        <ToastList />
      </>
    );
  }
  return <Workspace dragging={dragging} />;
}
