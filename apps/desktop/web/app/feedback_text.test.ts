import { describe, expect, it } from 'vitest';
import { cutToBytes, platformLabel } from './FeedbackPanel';
import { codeDigits } from './SignInDialog';

const bytes = (text: string) => new TextEncoder().encode(text).length;

describe('cutToBytes', () => {
  it.each([
    ['ascii that fits', 'hello', 8000, 'hello'],
    ['exactly the limit', 'x'.repeat(10), 10, 'x'.repeat(10)],
  ])('%s is kept whole', (_name, text, limit, expected) => {
    expect(cutToBytes(text, limit)).toBe(expected);
  });

  it.each([
    ['20,000 ascii characters', 'a'.repeat(20000), 8000],
    ['7000 Cyrillic characters (14,000 bytes)', 'ж'.repeat(7000), 8000],
    ['emoji never split', '😀'.repeat(600), 1000],
    ['mixed scripts', 'aж😀'.repeat(500), 1000],
  ])('%s are cut under the limit, on code points, ending in …', (_name, text, limit) => {
    const cut = cutToBytes(text, limit);
    expect(bytes(cut)).toBeLessThanOrEqual(limit);
    expect(cut.endsWith('…')).toBe(true);
    expect(text.startsWith(cut.slice(0, -1))).toBe(true);
    expect(cut).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

describe('codeDigits and platformLabel', () => {
  it.each([
    ['12 34 56', '123456'],
    ['98765432', '987654'],
    ['a1-b2', '12'],
    ['', ''],
  ])('%s keeps %s', (typed, kept) => expect(codeDigits(typed)).toBe(kept));

  it('names Macs and everything else', () => {
    expect(platformLabel('MacIntel')).toBe('Mac');
    expect(platformLabel('Linux x86_64')).toBe('Desktop');
  });
});
