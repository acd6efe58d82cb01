// What the tutor's views write: the time left, the status lines of the input box and the bar, and
// the tail of the tutor's last line.

import type { ErrorRecord } from '../api/errors';
import { firstCodePoints, lastCodePoints } from '../text/code_points';
import type { TutorMessage, TutorStatus } from '../stores/tutor';

/** "9:05" for the seconds left until `endsAt`; never below 0:00. */
export function countdownText(endsAt: number, now: number): string {
  const left = Math.max(0, Math.round((endsAt - now) / 1000));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}

/** The text cut to `max` characters with "…" when it is longer. */
export function cutText(text: string, max: number): string {
  const cut = firstCodePoints(text, max);
  return cut === text ? text : `${cut}…`;
}

/** The newest tutor line, unless the reader spoke or pointed after it; option notes are skipped. */
export function lastTutorLine(messages: readonly TutorMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    if (message.role === 'changed') continue;
    if (message.role !== 'tutor') return null;
    if (message.text.trim() !== '') return message.text;
  }
  return null;
}

const TAIL_LENGTH = 120;

/** A line as the bar shows it: no asterisks, single blanks, its last 120 characters. */
export function lineTail(text: string): string {
  const plain = text.replace(/\*/g, '').replace(/\s+/g, ' ').trim();
  const tail = lastCodePoints(plain, TAIL_LENGTH);
  return tail === plain ? plain : `…${tail}`;
}

export interface TutorLineInput {
  status: TutorStatus;
  muted: boolean;
  speaking: boolean;
  following: boolean;
}

/** The input box's status text; "click" marks where the word "click" is emphasised. */
export function inputStatus(input: TutorLineInput): string[] {
  const { status, muted, speaking, following } = input;
  if (status === 'connecting') return ['Connecting to the tutor…'];
  if (status !== 'live') return ['The session has ended'];
  if (muted) return ['Microphone off: tap it to talk'];
  if (speaking) return ['Talk any time to interrupt'];
  if (following) return ['Live: talk, or ', 'click', ' a word'];
  return ['Live: just talk'];
}

export interface BarLineInput extends TutorLineInput {
  error: ErrorRecord | null;
  notice: string | null;
  messages: readonly TutorMessage[];
}

/** The bar's one line as parts; the second of three parts is emphasised. */
export function barLine(input: BarLineInput): string[] {
  const { status, error, notice, speaking, muted, following } = input;
  if (error) return [error.message];
  if (status === 'connecting') return ['Connecting to the tutor…'];
  if (status !== 'live') return [notice ?? 'The session has ended.'];
  if (notice) return [notice];
  const line = speaking ? lastTutorLine(input.messages) : null;
  if (line !== null) return [lineTail(line)];
  if (muted) return ['Microphone off: tap it to talk'];
  if (following) return ['Listening… or ', 'click', ' a word'];
  return ['Listening… just talk'];
}
