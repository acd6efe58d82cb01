import { describe, expect, it } from 'vitest';
import { TextPieces } from './text_pieces';

describe('TextPieces', () => {
  it('keeps finished pieces as they were while the text grows, cutting only after white space', () => {
    const words = Array.from({ length: 400 }, (_, i) => (i % 17 === 0 ? 'كتاب\n' : `word${i} `)).join('');
    const pieces = new TextPieces();
    let finished: string[] = [];
    for (let end = 0; end < words.length; end += 13) {
      const shown = pieces.update(words.slice(0, end + 13));
      expect(shown.join('')).toBe(words.slice(0, end + 13));
      expect(shown.slice(0, finished.length)).toEqual(finished);
      for (const piece of shown.slice(0, -1)) expect(piece).toMatch(/[ \n]$/);
      finished = shown.slice(0, -1);
    }
    expect(finished.length).toBeGreaterThan(3);
  });

  it('keeps a long word whole and starts over on a replaced text', () => {
    const pieces = new TextPieces();
    expect(pieces.update('x'.repeat(2000))).toEqual(['x'.repeat(2000)]);
    expect(pieces.update('short')).toEqual(['short']);
  });
});
