import { describe, expect, it } from 'vitest';
import { selection_context } from './selection_context';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

const paragraphs = [
  'The first paragraph opens the chapter.',
  'The second paragraph holds the selected words and goes on for a while after them.',
  'The third paragraph closes it.',
];

describe('selection_context', () => {
  it.each([
    ['minimal gives the selection only', 'selected words', 'minimal', null, null, null],
    ['paragraph gives the paragraph', 'selected words', 'paragraph', paragraphs[1], null, null],
    [
      'extended adds both neighbours',
      'selected words',
      'extended',
      paragraphs[1],
      paragraphs[0],
      paragraphs[2],
    ],
    [
      'extended on the first paragraph has nothing before',
      'opens the',
      'extended',
      paragraphs[0],
      null,
      paragraphs[1],
    ],
    [
      'extended on the last paragraph has nothing after',
      'closes it',
      'extended',
      paragraphs[2],
      paragraphs[1],
      null,
    ],
    [
      'a whole paragraph is not repeated',
      'The third paragraph closes it.',
      'paragraph',
      null,
      null,
      null,
    ],
    ['a selection found nowhere', 'not on this page', 'extended', null, null, null],
    ['a blank selection sits in no paragraph', ' \n ', 'extended', null, null, null],
  ] as const)('%s', (_, selected, mode, paragraph, before, after) => {
    expect(selection_context(paragraphs, selected, mode)).toEqual({
      selected: selected.replace(/\s+/g, ' ').trim(),
      paragraph,
      before,
      after,
    });
  });

  it('gives the selection only when the page has no paragraphs', () => {
    expect(selection_context([], ' a  word ', 'extended')).toEqual({
      selected: 'a word',
      paragraph: null,
      before: null,
      after: null,
    });
  });

  it('matches a selection with line breaks, double and no-break spaces, and single-blanks it', () => {
    const result = selection_context(paragraphs, 'the\n selected\u00a0\u00a0words', 'paragraph');
    expect(result.selected).toBe('the selected words');
    expect(result.paragraph).toBe(paragraphs[1]);
  });

  it('ignores zero-width, direction and isolate marks when comparing', () => {
    const page = ['مرحبا\u200f بالعالم \u2067كيف\u2069 حالك اليوم'];
    expect(selection_context(page, 'بالعالم كيف', 'paragraph').paragraph).toBe(page[0]);
    expect(selection_context(['Hello wor\u200bld again'], 'world', 'paragraph').paragraph).toBe(
      'Hello wor\u200bld again',
    );
  });

  it('matches a selection running into the next paragraph by its first 40 characters', () => {
    const selected = 'holds the selected words and goes on for a while after them. The third';
    const result = selection_context(paragraphs, selected, 'extended');
    expect(result.paragraph).toBe(paragraphs[1]);
    expect(result.before).toBe(paragraphs[0]);
  });

  it('cuts the paragraph to 2400 characters and its neighbours to 1200', () => {
    const long = 'x'.repeat(2000) + 'selected' + 'y'.repeat(992);
    const previous = 'p'.repeat(300) + 'q'.repeat(1200);
    const next = 'r'.repeat(1200) + 's'.repeat(300);
    const result = selection_context([previous, long, next], 'selected', 'extended');
    expect(result.paragraph).toBe(long.slice(0, 2400) + '…');
    expect(result.before).toBe('…' + 'q'.repeat(1200));
    expect(result.after).toBe('r'.repeat(1200) + '…');
    // Exactly at the limits nothing is cut.
    const exact = selection_context(
      ['a'.repeat(1200), 'b'.repeat(2399) + 'c', 'd'.repeat(1200)],
      'c',
      'extended',
    );
    expect(exact).toMatchObject({
      paragraph: 'b'.repeat(2399) + 'c',
      before: 'a'.repeat(1200),
      after: 'd'.repeat(1200),
    });
  });

  it('never cuts inside a surrogate pair', () => {
    const astral = '𠀀'; // two code units
    const long = 'a' + astral.repeat(2500);
    const neighbour = astral.repeat(1300) + 'z';
    const result = selection_context([neighbour, long, neighbour], 'a' + astral, 'extended');
    expect(result.paragraph).toBe('a' + astral.repeat(2399) + '…');
    expect(result.before).toBe('…' + astral.repeat(1199) + 'z');
    expect(result.after).toBe(astral.repeat(1200) + '…');
    for (const text of [result.paragraph, result.before, result.after]) {
      expect(text).not.toMatch(LONE_SURROGATE);
    }
  });

  it('takes the first 40 characters of the selection by code point', () => {
    // A cut at 40 code units would be "a", 19 script capitals and half of one: found in the
    // first paragraph already.
    const page = ['a' + '𝒜'.repeat(25), 'a' + '𝒜'.repeat(39) + 'b tail', 'next'];
    const selected = 'a' + '𝒜'.repeat(39) + 'b tail next';
    expect(selection_context(page, selected, 'paragraph').paragraph).toBe(page[1]);
  });
});
