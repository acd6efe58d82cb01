import { describe, expect, it } from 'vitest';
import type { TutorMessage } from '../stores/tutor';
import { barLine, countdownText, inputStatus, lastTutorLine, lineTail } from './tutor_view';

const msg = (role: TutorMessage['role'], text: string): TutorMessage => ({ id: 0, role, text });

describe('tutor views', () => {
  it.each([
    [545_000, '9:05'],
    [60_000, '1:00'],
    [59_400, '0:59'],
    [499, '0:00'],
    [-30_000, '0:00'],
  ])('counts %i ms down as %s', (left, text) => {
    expect(countdownText(1_000_000 + left, 1_000_000)).toBe(text);
  });

  it.each([
    ['the newest tutor line', [msg('tutor', 'old'), msg('tutor', 'new')], 'new'],
    ['skipping option notes', [msg('tutor', 'said'), msg('changed', 'Pace: Slow')], 'said'],
    ['skipping blank lines', [msg('tutor', 'said'), msg('tutor', '  ')], 'said'],
    ['none after the reader spoke', [msg('tutor', 'said'), msg('reader', 'hi')], null],
    ['none after a point', [msg('tutor', 'said'), msg('pointed', 'Hund')], null],
    ['none at all', [], null],
  ])('last tutor line: %s', (_name, messages, line) => {
    expect(lastTutorLine(messages)).toBe(line);
  });

  it('shows a line tail without asterisks, in single blanks, cut to its last 120 characters', () => {
    expect(lineTail('  Say **Hund**\n\n  now ')).toBe('Say Hund now');
    const long = `${'a'.repeat(100)} ${'b'.repeat(119)}`;
    expect(lineTail(long)).toBe(`… ${'b'.repeat(119)}`);
    expect(lineTail('c'.repeat(120))).toBe('c'.repeat(120));
  });

  it.each([
    [{ status: 'connecting' }, ['Connecting to the tutor…']],
    [{ status: 'ended' }, ['The session has ended']],
    [{ status: 'live', muted: true, speaking: true }, ['Microphone off: tap it to talk']],
    [{ status: 'live', speaking: true }, ['Talk any time to interrupt']],
    [{ status: 'live', following: true }, ['Live: talk, or ', 'click', ' a word']],
    [{ status: 'live' }, ['Live: just talk']],
  ] as const)('input status %j', (input, parts) => {
    expect(inputStatus({ muted: false, speaking: false, following: false, ...input })).toEqual(parts);
  });

  const base = { status: 'live', muted: false, speaking: false, following: false, error: null, notice: null, messages: [] } as const;
  it.each([
    ['an error', { status: 'ended', error: { kind: 'offline', message: 'No connection', retryable: true } }, ['No connection']],
    ['connecting', { status: 'connecting', notice: 'n' }, ['Connecting to the tutor…']],
    ['ended with a notice', { status: 'ended', notice: 'The session ended.' }, ['The session ended.']],
    ['ended without one', { status: 'ended' }, ['The session has ended.']],
    ['a live notice', { notice: 'Click anywhere in the app to hear the tutor.', speaking: true }, ['Click anywhere in the app to hear the tutor.']],
    ['the tutor speaking', { speaking: true, muted: true, messages: [msg('tutor', '*Hund* means dog')] }, ['Hund means dog']],
    ['speaking after the reader', { speaking: true, muted: true, messages: [msg('reader', 'hi')] }, ['Microphone off: tap it to talk']],
    ['following', { following: true }, ['Listening… or ', 'click', ' a word']],
    ['listening', {}, ['Listening… just talk']],
  ] as const)('bar line: %s', (_name, input, parts) => {
    expect(barLine({ ...base, ...input })).toEqual(parts);
  });
});
