// Records the fake native side answers with in the screen tests: account states and the notes
// and saved sentences of the open book ("book-1").

import type { AccountStatus, Note, SavedSentence } from '../api/types';

/** Signed in on the Plus plan, with the live tutor when `live`. */
export function signedIn(live: boolean): AccountStatus {
  return {
    signedIn: true,
    account: {
      id: 'a1',
      email: 'reader@example.org',
      plan: 'plus',
      planName: 'Plus',
      voice: { available: live, maxRecordingSeconds: 60, live, liveMaxMinutes: 10 },
    },
    offline: false,
  };
}

export const SIGNED_OUT: AccountStatus = { signedIn: false, account: null, offline: false };

export function note(id: string, page: number, updatedAt = '2026-01-01T00:00:00Z'): Note {
  return { id, documentId: 'book-1', page, body: `note ${id}`, quote: null, createdAt: '2026-01-01T00:00:00Z', updatedAt };
}

export function sentence(id: string, page: number, updatedAt = '2026-01-01T00:00:00Z'): SavedSentence {
  return {
    id,
    documentId: 'book-1',
    page,
    text: `Satz ${id}.`,
    translation: `Sentence ${id}.`,
    origin: 'selection',
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt,
  };
}
