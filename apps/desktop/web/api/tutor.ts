// The live tutor's three calls. The start goes to the shell directly and rejects with the value as
// received: the tutor store normalises it itself, because it ends the session differently for a
// failure of a session that is no longer current.

import { invoke_command } from './invoke';
import { transport } from './transport';

export interface TutorPrefs {
  focus: string;
  mix: string;
  corrections: string;
  pace: string;
  lead: string;
}

export interface TutorStart {
  sourceLanguage: string | null;
  targetLanguage: string;
  context: unknown;
  prefs: TutorPrefs;
  voice: string | null;
  patience: unknown;
}

/** Runs one tutor session; resolves with null when it has ended, rejects unnormalised. */
export function liveTutorStart(
  start: TutorStart,
  onEvent: (message: unknown) => void,
): Promise<unknown> {
  try {
    return transport().invoke('live_tutor', { start }, { onEvent });
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Sends one tutor message ("audio", "text", "tune" or "look") to the running session. */
export function liveTutorSend(message: unknown): Promise<null> {
  return invoke_command<null>('live_tutor_send', { message });
}

/** Ends the running session; nothing happens when none runs. */
export function liveTutorStop(): Promise<null> {
  return invoke_command<null>('live_tutor_stop');
}
