// Places in the window for screens that other work delivers: the reader with its tutor bar,
// status bar and AI panel, the feedback button and panel, and the sign-in dialog. Each renders
// its screen, or a plain placeholder (or nothing) until its screen replaces it here. The reading
// screens arrive as their own script (reading_screens.ts); their slots stay empty until it has run.

import { useEffect, useState } from 'react';
import { FeedbackPanel } from './FeedbackPanel';
import { SignInDialog } from './SignInDialog';

type ReadingScreens = typeof import('./reading_screens');

let readingScreens: ReadingScreens | null = null;
let readingScreensLoad: Promise<ReadingScreens> | null = null;

/** Starts loading the reading screens once; a failed load is tried again by the next call. */
export function loadReadingScreens(): Promise<ReadingScreens> {
  readingScreensLoad ??= import('./reading_screens').then(
    (screens) => (readingScreens = screens),
    (error: unknown) => {
      readingScreensLoad = null;
      throw error;
    },
  );
  return readingScreensLoad;
}

// One element type per slot from the first render on, so a screen never remounts when its
// script arrives.
function useReadingScreens(): ReadingScreens | null {
  const [screens, setScreens] = useState(readingScreens);
  useEffect(() => {
    if (screens) return;
    let mounted = true;
    void loadReadingScreens().then((loaded) => {
      if (mounted) setScreens(loaded);
    });
    return () => {
      mounted = false;
    };
  }, [screens]);
  return screens;
}

/** The reader of the current document. */
export function ReaderSlot() {
  const screens = useReadingScreens();
  return screens && <screens.ReaderView />;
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
