import { describe, expect, it } from 'vitest';
import { loadFixture } from './fixtures/load';
import { page_paragraphs } from './page_paragraphs';
import type { TextRun } from './text_runs';

const texts = (runs: TextRun[], width = 612) => page_paragraphs(runs, width).map((p) => p.text);

/** A run of `size` at (x, y), each character half the size wide unless a width is given. */
function run(
  str: string,
  x: number,
  y: number,
  size = 10,
  width = str.length * size * 0.5,
): TextRun {
  return { str, transform: [size, 0, 0, size, x, y], width, height: size };
}

describe('page_paragraphs on fixture pages', () => {
  it('reads a title across two columns first, then the left column, then the right', () => {
    const { runs, pageWidth } = loadFixture('two_columns');
    const paragraphs = page_paragraphs(runs, pageWidth);
    expect(paragraphs.map((p) => p.text)).toEqual([
      'On Reading in Columns',
      'Left one opens the page with a first paragraph that runs over three lines of text.',
      'Left two starts after an indent and closes the left column here.',
      'Right one continues the story in the second column of the page and stops here.',
      'Right two is the last paragraph and ends the page.',
    ]);
    expect(paragraphs.map((p) => p.index)).toEqual([0, 1, 2, 3, 4]);
    expect(paragraphs.every((p) => p.dir === 'ltr')).toBe(true);
    expect(paragraphs[0]).toMatchObject({ x0: 200, top: 758, bottom: 740 });
    expect(paragraphs[1]).toMatchObject({ x0: 50, top: 710, bottom: 676 });
  });

  it('reads a right-to-left page from its right column', () => {
    const { runs, pageWidth } = loadFixture('arabic_columns');
    const paragraphs = page_paragraphs(runs, pageWidth);
    expect(paragraphs.map((p) => p.text)).toEqual([
      'القراءة في الأعمدة',
      'اليمين الأول يبدأ الصفحة في العمود الأيمن من النص وينتهي هنا.',
      'اليمين الثاني فقرة أخيرة في العمود الأيمن.',
      'اليسار الأول يبدأ هنا في العمود الأيسر من هذه الصفحة وينتهي هنا.',
      'اليسار الثاني بعد مسافة في أول السطر وينتهي.',
    ]);
    expect(paragraphs.every((p) => p.dir === 'rtl')).toBe(true);
  });

  it('joins a word broken at a line end but keeps the hyphen of a name', () => {
    const { runs, pageWidth } = loadFixture('hyphens');
    expect(texts(runs, pageWidth)).toEqual([
      'Every reader meets an example of a broken word and then Jean- Paul keeps his hyphen across the line.',
    ]);
  });

  it('joins Japanese runs and lines without blanks', () => {
    const { runs, pageWidth } = loadFixture('japanese');
    expect(texts(runs, pageWidth)).toEqual(['これは日本語の文章です。次の行に続きます。']);
  });

  it('ends a paragraph after a short line ending a sentence, not after a long one', () => {
    const { runs, pageWidth } = loadFixture('sentence_ends');
    expect(texts(runs, pageWidth)).toEqual([
      'A long line that fills the measure ends here. The paragraph goes on after it and stops short.',
      'A new paragraph starts after the short line and finishes the block.',
    ]);
  });
});

describe('page_paragraphs on made-up runs', () => {
  it('gives nothing for no text', () => {
    expect(page_paragraphs([], 612)).toEqual([]);
    expect(
      page_paragraphs([run('   ', 10, 10), run('', 10, 30), run('\u00a0', 0, 0)], 612),
    ).toEqual([]);
  });

  it.each([
    [
      'a gap wider than 0.15 of the size gets a blank',
      [run('Hello', 0, 0), run('world', 27, 0)],
      'Hello world',
    ],
    ['a kerning gap does not', [run('Hel', 0, 0), run('lo', 16, 0)], 'Hello'],
    [
      'a run ending in white space gets no second blank',
      [run('Hello ', 0, 0), run('world', 40, 0)],
      'Hello world',
    ],
    ['runs of white space become one blank', [run('a  \t b', 0, 0)], 'a b'],
    [
      'spaceless scripts get no blank',
      [run('日本', 0, 0, 10, 20), run('語', 25, 0, 10, 10)],
      '日本語',
    ],
    [
      'Latin after a spaceless script does',
      [run('日本', 0, 0, 10, 20), run('go', 25, 0)],
      '日本 go',
    ],
    [
      'runs stored backwards are read left to right',
      [run('world', 27, 0), run('Hello', 0, 0)],
      'Hello world',
    ],
    [
      'a baseline within half the size is the same row',
      [run('up', 0, 4), run('down', 15, 0)],
      'up down',
    ],
  ])('%s', (_, runs, expected) => {
    expect(texts(runs)).toEqual([expected]);
  });

  it('sizes a run by its height, then by 10, when its matrix has no scale', () => {
    const flat = (str: string, x: number, y: number, height: number): TextRun => ({
      str,
      transform: [1, 0, 0, 0, x, y],
      width: str.length * 3,
      height,
    });
    // 4 units apart: one row at size 10 (fallback), two lines at size 6.
    expect(texts([flat('upper', 0, 4, 0), flat('lower', 20, 0, 0)])).toEqual(['upper lower']);
    expect(texts([flat('upper', 0, 4, 6), flat('lower', 20, 0, 6)])).toEqual(['upper', 'lower']);
    expect(page_paragraphs([flat('upper', 0, 4, 6)], 612)[0]).toMatchObject({ top: 10, bottom: 4 });
  });

  it('splits a row at a gap of 2.5 sizes into lines of different blocks', () => {
    // Two columns, two lines each; the row at y=100 holds both columns' first lines.
    const runs = [
      run('left one', 0, 100),
      run('right one', 100, 100),
      run('left two', 0, 88),
      run('right two', 100, 88),
    ];
    expect(texts(runs, 200)).toEqual(['left one left two', 'right one right two']);
  });

  it('starts a paragraph at a gap over 1.45 times the median', () => {
    const lines = [100, 88, 76, 56, 44].map((y, i) => run(`line number ${i} goes on`, 0, y));
    expect(texts(lines)).toEqual([
      'line number 0 goes on line number 1 goes on line number 2 goes on',
      'line number 3 goes on line number 4 goes on',
    ]);
  });

  it('starts a paragraph at an indent only after a flush line', () => {
    const lines = [
      run('a flush line of the text that runs on', 0, 100),
      run('an indented line starts anew', 20, 88),
      run('and an indented one goes on', 20, 76),
    ];
    expect(texts(lines)).toEqual([
      'a flush line of the text that runs on',
      'an indented line starts anew and an indented one goes on',
    ]);
  });

  it('takes the upper middle gap as the median of an even count', () => {
    // Gaps 10, 10, 15, 15: the median is 15, so no gap is wide enough to part the lines.
    const lines = [100, 90, 80, 65, 50].map((y, i) => run(`line number ${i} goes on`, 0, y));
    expect(texts(lines)).toHaveLength(1);
  });

  it('reads a line from the left unless more than half of its fragments are right-to-left', () => {
    expect(texts([run('abc', 0, 0, 10, 15), run('שלום', 20, 0, 10, 20)])).toEqual(['abc שלום']);
    expect(
      texts([run('abc', 0, 0, 10, 15), run('שלום', 20, 0, 10, 20), run('עולם', 45, 0, 10, 20)]),
    ).toEqual(['עולם שלום abc']);
  });

  it('keeps lines of much different size apart', () => {
    expect(texts([run('Heading', 0, 120, 16), run('body text under it', 0, 100, 10)])).toEqual([
      'Heading',
      'body text under it',
    ]);
  });

  it('measures spanning against the text width when the page width is not given', () => {
    // Columns A (0–50) and B (200–250) at the top; C (0–170) below overlaps only A. C is wider
    // than 0.6 of the text (250) but not of a 1000-unit page.
    const runs = [
      run('aaaa aaaa', 0, 700, 10, 50),
      run('bbbb bbbb', 200, 700, 10, 50),
      run('cccc', 0, 600, 10, 170),
    ];
    expect(texts(runs, 0)).toEqual(['aaaa aaaa', 'bbbb bbbb', 'cccc']);
    expect(texts(runs, 1000)).toEqual(['aaaa aaaa', 'cccc', 'bbbb bbbb']);
  });

  it('marks a paragraph rtl when at least half of its lines are', () => {
    const runs = [run('שלום עולם ומה שלומך', 100, 100), run('and a Latin line', 100, 88)];
    const [paragraph] = page_paragraphs(runs, 612);
    expect(paragraph?.dir).toBe('rtl');
    expect(page_paragraphs([run('123 456', 0, 0)], 612)[0]?.dir).toBe('ltr');
  });

  it('reads the fragments of a right-to-left line from the right', () => {
    const runs = [run('עולם', 0, 0, 10, 20), run('שלום', 30, 0, 10, 20)];
    expect(texts(runs)).toEqual(['שלום עולם']);
  });
});
