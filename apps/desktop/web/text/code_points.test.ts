import { describe, expect, it } from 'vitest';
import { codePointLength, cutEnd, cutStart, firstCodePoints, lastCodePoints } from './code_points';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe('code-point cuts', () => {
  it.each([
    ['abcdef', 3, 'abc', 'def'],
    ['ab', 3, 'ab', 'ab'],
    ['', 2, '', ''],
    ['a😀b😀', 2, 'a😀', 'b😀'],
    ['😀😀😀', 1, '😀', '😀'],
    ['x😀😀😀', 2, 'x😀', '😀😀'],
    ['abc', 0, '', ''],
  ])('%j cut to %i', (text, max, first, last) => {
    expect(firstCodePoints(text, max)).toBe(first);
    expect(lastCodePoints(text, max)).toBe(last);
  });

  it('never leaves half a pair at any cut', () => {
    const text = 'a😀b𠀀𠀀c😀';
    for (let max = 0; max <= 8; max++) {
      for (const cut of [firstCodePoints, lastCodePoints, cutEnd, cutStart]) {
        expect(cut(text, max)).not.toMatch(LONE_SURROGATE);
      }
    }
  });

  it('marks a cut with an ellipsis only when something was cut', () => {
    expect(cutEnd('😀😀😀', 2)).toBe('😀😀…');
    expect(cutEnd('😀😀', 2)).toBe('😀😀');
    expect(cutStart('😀😀😀', 2)).toBe('…😀😀');
    expect(cutStart('😀😀', 2)).toBe('😀😀');
  });

  it('counts a lone surrogate as one code point', () => {
    expect(codePointLength('a😀\uD800b')).toBe(4);
    expect(firstCodePoints('\uDC00\uD800x', 2)).toBe('\uDC00\uD800');
  });
});
