import { describe, expect, it } from 'vitest';
import { normalizeError } from './errors';

const NOT_FOUND = 'Command list_document not found';
const NOT_ALLOWED = 'Command plugin:window|set_title not allowed by ACL';

describe('normalizeError', () => {
  it('passes a native error record through unchanged, whatever retryable holds', () => {
    const records = [
      { kind: 'offline', message: 'Can’t reach the AI service.' },
      { kind: 'provider', message: 'HTTP 502', retryable: true },
      { kind: 'guest_limit', message: 'Sign in to keep going.', retryable: 'yes', extra: 1 },
      { kind: null, message: 'a kind key is enough, whatever it holds' },
    ];
    for (const record of records) expect(normalizeError(record)).toBe(record);
  });

  it.each([
    ['a refusal text of the shell', NOT_FOUND, NOT_FOUND],
    ['an ACL refusal', NOT_ALLOWED, NOT_ALLOWED],
    ['an empty text', '', ''],
    ['an Error', new Error('socket closed'), 'socket closed'],
    ['a TypeError', new TypeError('x is not a function'), 'x is not a function'],
    ['an Error without a message', new Error(), ''],
    ['an object with a message but no kind', { message: 'half a record' }, 'half a record'],
    ['a record whose message is not text', { kind: 'io', message: 42 }, '[object Object]'],
    ['a record without a message', { kind: 'io' }, '[object Object]'],
    ['undefined', undefined, 'undefined'],
    ['null', null, 'null'],
    ['a number', 404, '404'],
    ['an object without a prototype', Object.create(null), '[object Object]'],
  ])('turns %s into an internal record', (_case, value, message) => {
    expect(normalizeError(value)).toEqual({ kind: 'internal', message, retryable: false });
  });
});
