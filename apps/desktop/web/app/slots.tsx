// Places in the window for screens that other work delivers: the reader with its tutor bar,
// status bar and AI panel, the feedback button and panel, and the sign-in dialog. Each renders
// its screen, or a plain placeholder (or nothing) until its screen replaces it here.

import { AiPanel } from '../panel/AiPanel';
import { TutorBarHost } from '../panel/TutorBar';
import { ReaderView } from '../reader/ReaderView';
import { FeedbackPanel } from './FeedbackPanel';
import { SignInDialog } from './SignInDialog';
import { StatusBar } from '../reader/StatusBar';

/** The reader of the current document. */
export function ReaderSlot() {
  return <ReaderView />;
}

export function TutorBarSlot() {
  return <TutorBarHost />;
}

export function AiPanelSlot() {
  return <AiPanel />;
}

export function StatusBarSlot() {
  return <StatusBar />;
}

export function FeedbackSlot({ hidden }: { hidden: boolean }) {
  return <FeedbackPanel hidden={hidden} />;
}

export function SignInSlot() {
  return <SignInDialog />;
}
