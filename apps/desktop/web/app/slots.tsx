// Places in the window for screens that other work delivers: the reader with its tutor bar,
// status bar and AI panel, the feedback button and panel, and the sign-in dialog. Each renders
// its screen, or a plain placeholder (or nothing) until its screen replaces it here. The reading
// screens arrive as their own script (reading_screens.ts); their slots stay empty until it has run,
// and when it could not be loaded the reader's slot says so and offers to load it again.

import { useEffect } from 'react';
import { client_log } from '../api/invoke';
import { createStore, useStore } from '../stores/create_store';
import { FeedbackPanel } from './FeedbackPanel';
import { SignInDialog } from './SignInDialog';

type ReadingScreens = typeof import('./reading_screens');

// The reading screens once their script has run, and whether the last attempt to load it failed.
const ReadingScreensStore = createStore<{ screens: ReadingScreens | null; failed: boolean }>(() => ({
  screens: null,
  failed: false,
}));

let readingScreensLoad: Promise<ReadingScreens> | null = null;

/** Starts loading the reading screens once; a failed load is tried again by the next call. */
export function loadReadingScreens(): Promise<ReadingScreens> {
  readingScreensLoad ??= import('./reading_screens').then(
    (screens) => {
      ReadingScreensStore.set({ screens, failed: false });
      return screens;
    },
    (error: unknown) => {
      readingScreensLoad = null;
      ReadingScreensStore.set({ failed: true });
      client_log('error', `the reading screens did not load: ${String(error)}`);
      throw error;
    },
  );
  return readingScreensLoad;
}

// One element type per slot from the first render on, so a screen never remounts when its
// script arrives.
function useReadingScreens(): ReadingScreens | null {
  const screens = useStore(ReadingScreensStore, (s) => s.screens);
  useEffect(() => {
    if (!screens) void loadReadingScreens().catch(() => undefined);
  }, [screens]);
  return screens;
}

/** Said in the reader's place when its script could not be loaded, with a way to try again. */
function ReadingScreensFailed() {
  const failed = useStore(ReadingScreensStore, (s) => s.failed);
  if (!failed) return null;
  return (
    <div className="screens-error" role="alert">
      <h2>The reader couldn't be loaded</h2>
      <p>Part of the app didn't load, so this book can't be shown yet.</p>
      <button type="button" className="primary" onClick={() => void loadReadingScreens().catch(() => undefined)}>
        Try again
      </button>
    </div>
  );
}

/** The reader of the current document. */
export function ReaderSlot() {
  const screens = useReadingScreens();
  return screens ? <screens.ReaderView /> : <ReadingScreensFailed />;
}

export function TutorBarSlot() {
  const screens = useReadingScreens();
  return screens && <screens.TutorBarHost />;
}

export function AiPanelSlot() {
  const screens = useReadingScreens();
  return screens && <screens.AiPanel />;
}

export function StatusBarSlot() {
  const screens = useReadingScreens();
  return screens && <screens.StatusBar />;
}

export function FeedbackSlot({ hidden }: { hidden: boolean }) {
  return <FeedbackPanel hidden={hidden} />;
}

export function SignInSlot() {
  return <SignInDialog />;
}
