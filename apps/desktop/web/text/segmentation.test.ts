import { describe, expect, it } from 'vitest';
import { characterAt, sentenceAround, wordAt } from './segmentation';

const text = 'Hello, world again';

describe('wordAt', () => {
  // The same answers with the platform's segmentation and with the fallback.
  describe.each([
    ['platform segmentation', undefined],
    ['fallback', null],
  ] as const)('%s', (_, segmenter) => {
    it.each([
      [0, { word: 'Hello', start: 0, end: 5 }],
      [4, { word: 'Hello', start: 0, end: 5 }],
      [5, null], // the comma
      [6, null], // the space between words
      [7, { word: 'world', start: 7, end: 12 }],
      [17, { word: 'again', start: 13, end: 18 }],
      [18, null], // the very end
      [19, null],
      [-1, null],
    ])('offset %i', (offset, expected) => {
      expect(wordAt(text, offset, 'en', segmenter)).toEqual(expected);
    });
  });

  it('keeps combining marks, digits and zero-width non-joiners in the fallback word', () => {
    const persian = 'می\u200cخواهم بروم';
    expect(wordAt(persian, 1, 'fa', null)).toEqual({ word: 'می\u200cخواهم', start: 0, end: 8 });
    expect(wordAt('cafe\u0301 au lait', 2, 'fr', null)?.word).toBe('cafe\u0301');
    expect(wordAt('room 101b now', 6, 'en', null)?.word).toBe('101b');
  });

  it('gives a whole character outside the Basic Multilingual Plane in the fallback', () => {
    const math = 'see 𝒜𝒷𝒸 here';
    // Offset 5 is the second half of 𝒜.
    expect(wordAt(math, 5, null, null)).toEqual({ word: '𝒜𝒷𝒸', start: 4, end: 10 });
    expect(wordAt(math, 9, null, null)).toEqual({ word: '𝒜𝒷𝒸', start: 4, end: 10 });
  });

  it('still segments with a language code the platform rejects', () => {
    expect(wordAt(text, 8, 'not a tag!')).toEqual({ word: 'world', start: 7, end: 12 });
  });
});

describe('sentenceAround', () => {
  const para = '  First one here. The word sits in the second. Third closes it.  ';
  const at = (phrase: string) =>
    [para.indexOf(phrase), para.indexOf(phrase) + phrase.length] as const;

  it.each([
    ['a word in the second sentence', 'word', 'The word sits in the second.'],
    [
      'a phrase over two sentences',
      'second. Third',
      'The word sits in the second. Third closes it.',
    ],
    ['a word in the first sentence', 'First', 'First one here.'],
  ])('%s', (_, phrase, expected) => {
    const [start, end] = at(phrase);
    expect(sentenceAround(para, start, end, 'en')).toBe(expected);
  });

  it.each([
    ['a range past the text', para.length + 1, para.length + 4],
    ['an empty range at a sentence start', para.indexOf('The'), para.indexOf('The')],
  ])('gives the whole text for %s', (_, start, end) => {
    expect(sentenceAround(para, start, end, 'en')).toBe(para.trim());
  });

  it('gives the whole text without segmentation', () => {
    const [start, end] = at('word');
    expect(sentenceAround(para, start, end, 'en', null)).toBe(para.trim());
  });
});

describe('characterAt', () => {
  // A letter with a combining accent, a letter outside the Basic Multilingual Plane, plain letters.
  const text = 'cafe\u0301 𝒜b';
  describe.each([
    ['platform segmentation', undefined],
    ['fallback', null],
  ] as const)('%s', (_, segmenter) => {
    it.each([
      [0, { start: 0, end: 1 }],
      [3, { start: 3, end: 5 }], // the e
      [4, { start: 3, end: 5 }], // its accent
      [5, { start: 5, end: 6 }], // the space
      [6, { start: 6, end: 8 }],
      [7, { start: 6, end: 8 }], // the second half of 𝒜
      [8, { start: 8, end: 9 }],
      [9, null],
      [-1, null],
    ])('index %i', (index, expected) => {
      expect(characterAt(text, index, segmenter)).toEqual(expected);
    });
  });
});
