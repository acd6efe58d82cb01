import { describe, expect, it } from 'vitest';
import { loadFixture, type BookFixture } from './fixtures/load';
import { hasEnoughLetters, hasTextBeyondRunningHeads, looksGarbled } from './has_text';
import { page_paragraphs } from './page_paragraphs';
import type { TextRun } from './text_runs';

const runsOf = (...texts: string[]): TextRun[] =>
  texts.map((str, i) => ({
    str,
    transform: [10, 0, 0, 10, 0, 700 - 12 * i],
    width: 100,
    height: 10,
  }));

describe('hasEnoughLetters', () => {
  it.each([
    ['24 letters', ['abcdefghijkl', 'mnopqrstuvwx'], false],
    ['25 letters over two runs', ['abcdefghijkl', 'mnopqrstuvwxy'], true],
    [
      'digits and punctuation do not count',
      ['1234567890 !?.,;: 1234567890 ----- 12', 'abc'],
      false,
    ],
    [
      'letters of any script count',
      ['日本語の文章は漢字と仮名で書かれ', 'ているのですかねえ'],
      true,
    ],
    ['letters outside the Basic Multilingual Plane count once each', ['𝒜'.repeat(24)], false],
  ])('%s', (_, texts, expected) => {
    expect(hasEnoughLetters(runsOf(...texts))).toBe(expected);
  });

  it('keeps the text of a 24-letter page while saying it has too little', () => {
    const { runs, pageWidth } = loadFixture('few_letters');
    expect(hasEnoughLetters(runs)).toBe(false);
    const text = page_paragraphs(runs, pageWidth)
      .map((p) => p.text)
      .join('\n\n');
    expect(text).toBe('Contents\n\nFigures and tables\n\n7');
    expect(looksGarbled(text)).toBe(false);
  });
});

describe('hasTextBeyondRunningHeads', () => {
  it('finds only running heads and page numbers on the middle page of a book', () => {
    const book = loadFixture<BookFixture>('running_heads');
    const pages = book.pages.map((page) =>
      page_paragraphs(page.runs, book.pageWidth).map((p) => p.text),
    );
    const decisions = pages.map((paragraphs, p) => {
      const neighbours = [p - 2, p - 1, p + 1, p + 2].filter((n) => n >= 0 && n < pages.length);
      return hasTextBeyondRunningHeads(
        paragraphs,
        neighbours.map((n) => pages[n]!),
      );
    });
    expect(decisions).toEqual([true, true, false, true, true]);
    expect(pages[2]).toEqual(['A History of Reading 43', '43']);
  });

  const head = 'The Running Head';
  const body = 'A body paragraph with plenty of letters in it.';

  it.each([
    ['no neighbours: nothing is a running head', [head], [], false],
    ['no neighbours, a head long enough to count', [`${head} and its subtitle`], [], true],
    ['first page: both following pages hold it', [head], [[head], [`${head} 2`]], false],
    [
      'first page: only one of two holds it',
      [`${head} with more letters`],
      [[head], [`${head} with more letters`]],
      true,
    ],
    [
      'second page: two of three neighbours hold it',
      [`${head} with more letters`],
      [[], [`${head} with more letters`], [`${head}with more letters 9`]],
      false,
    ],
    [
      'a single neighbour is enough alone',
      [`${head} with more letters`],
      [[`${head} with more letters`]],
      false,
    ],
    [
      'an unreadable neighbour still counts',
      [`${head} with more letters`],
      [[], [`${head} with more letters`]],
      true,
    ],
    ['a head beside a body', [head, body], [[head], [head]], true],
  ])('%s', (_, paragraphs, neighbours, expected) => {
    expect(hasTextBeyondRunningHeads(paragraphs, neighbours)).toBe(expected);
  });
});

describe('looksGarbled', () => {
  it('takes a page of private-use glyphs for mis-encoded text', () => {
    const { runs, pageWidth } = loadFixture('private_use');
    const text = page_paragraphs(runs, pageWidth)
      .map((p) => p.text)
      .join('\n\n');
    expect(looksGarbled(text)).toBe(true);
    expect(hasEnoughLetters(runs)).toBe(false);
  });

  const pua = (n: number) =>
    String.fromCodePoint(...Array.from({ length: n }, (_, i) => 0xe000 + i));

  it.each([
    ['29 private-use glyphs are too few to judge', pua(29), false],
    ['digits and white space are not counted', `${pua(20)} 1234567890 1234567890`, false],
    ['3 private-use glyphs in 30 characters', `${pua(3)}abcdefghijklmnopqrstuvwxyza`, true],
    ['2 private-use glyphs in 30 characters', `${pua(2)}abcdefghijklmnopqrstuvwxyzab`, false],
    ['ordinary English', 'It was the best of times, it was the worst of times.', false],
    ['mojibake of accented Latin', 'Ã©tÃ© trÃ¨s bien â€” cafÃ© Ã  lâ€™heure, Ã§a va Â«ouiÂ»', true],
    [
      'accented Latin read right',
      'Il était une fois un garçon qui habitait près de la forêt, à côté du village.',
      false,
    ],
    [
      'Greek letters are real text, not mojibake',
      'Ἐν ἀρχῇ ἦν ὁ λόγος, καὶ ὁ λόγος ἦν πρὸς τὸν θεόν «»',
      false,
    ],
    ['Cyrillic between guillemets and dashes', '«Да» — «нет» — «может» — «быть» — «так» — «вот»', false],
    ['formula glyphs mapped to symbols', 'x ∑ y ∫ z ∂ w √ v ∞ u ≈ t ≠ s ≤ r ≥ q ∑ p ∫ o ∂ n √ m ∞ l ≈', true],
    ['accented Latin letters without symbols', 'ÀÉÎÕÜàéîõü ÀÉÎÕÜàéîõü ÀÉÎÕÜàéîõü', false],
    ['symbols without Latin-1 letters', '+-*/=<>+-*/=<>+-*/=<>+-*/=<>+-*/=<>', false],
  ])('%s', (_, text, expected) => {
    expect(looksGarbled(text)).toBe(expected);
  });

  it('counts a private-use glyph outside the plane of the letters once', () => {
    // Supplementary private use (U+F0000) is not the private-use area the test looks for.
    expect(looksGarbled('\u{F0000}'.repeat(40))).toBe(false);
  });
});
