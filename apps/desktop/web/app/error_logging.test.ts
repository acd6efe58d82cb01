import { describe, expect, it } from 'vitest';
import { rejectionLine, uncaughtLine } from './error_logging';

describe('error log lines', () => {
  it('writes an uncaught error as message @ file:line', () => {
    expect(
      uncaughtLine({
        message: 'Uncaught TypeError: x is null',
        filename: 'zorvane://localhost/assets/index.js',
        lineno: 12,
      }),
    ).toBe('uncaught: Uncaught TypeError: x is null @ zorvane://localhost/assets/index.js:12');
  });

  it.each([
    ['an Error', new RangeError('page 0 is out of range'), 'RangeError: page 0 is out of range'],
    ['a text', 'Command nope not found', 'Command nope not found'],
    [
      'an error record',
      { kind: 'offline', message: 'm', retryable: true },
      '{"kind":"offline","message":"m","retryable":true}',
    ],
    ['undefined', undefined, 'undefined'],
    ['an object without a prototype', Object.create(null), '[object Object]'],
  ])('writes a rejection with %s', (_case, reason, text) => {
    expect(rejectionLine(reason)).toBe(`unhandled rejection: ${text}`);
  });
});
