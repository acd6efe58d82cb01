// The live tutor's state as the reader and the AI panel read it. The tutor itself is not here
// yet: it is never available, has no topic and does not follow the reader, so its entry points
// stay hidden and selections go to the reader's own panels.

import { createStore } from './create_store';

export interface TutorState {
  /** What the tutor is talking about, or null. */
  topic: string | null;
  /** The tutor follows the reader: new selections and words go to it. */
  following: boolean;
  available(): boolean;
  talkAboutSelection(text: string, page: number): void;
  divertToTutor(text: string, page: number): void;
}

export const TutorStore = createStore<TutorState>(() => ({
  topic: null,
  following: false,
  available: () => false,
  talkAboutSelection: () => undefined,
  divertToTutor: () => undefined,
}));

export function tutor_available(): boolean {
  return TutorStore.get().available();
}
