import { describe, expect, it, vi } from 'vitest';
import {
  countText,
  findInPage,
  foldForSearch,
  LOOKAHEAD,
  normaliseForSearch,
  normaliseQuery,
  runSearch,
  type SearchHit,
} from './search';

describe('normaliseForSearch', () => {
  it.each([
    ['café', 'cafe'],
    ['CAFÉ', 'cafe'],
    ['Cafe\u0301', 'cafe'],
    ['ﬁne', 'fine'],
    ['a \t\n b', 'a b'],
    ['\u0643\u062a\u0627\u0628', '\u06a9\u062a\u0627\u0628'], // Arabic kaf → keheh
    ['\u0639\u0644\u064a', '\u0639\u0644\u06cc'], // Arabic yeh → Persian yeh
    ['\u0645\u0648\u0633\u0649', '\u0645\u0648\u0633\u06cc'], // alef maksura
    ['\u0623\u0625\u0622', '\u0627\u0627\u0627'], // hamza alefs
    ['\u0643\u0640\u062a\u064e\u0627\u0628', '\u06a9\u062a\u0627\u0628'], // tatweel and fatha dropped
    ['\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645', '\u0645\u06cc\u062e\u0648\u0627\u0647\u0645'], // ZWNJ dropped
  ])('%j → %j', (input, expected) => {
    expect(normaliseForSearch(input).text).toBe(expected);
  });

  it('knows where each unit of the result came from', () => {
    const { text, origin } = normaliseForSearch('Ca\u0301fé  x');
    expect(text).toBe('cafe x');
    expect(origin).toEqual([0, 1, 3, 4, 5, 7, 8]);
  });
});

describe('foldForSearch', () => {
  // The whole-text fold must give exactly the character-by-character result, or hits and snippets
  // would disagree.
  it.each([
    ['plain', 'The Quick  brown\n\nFOX'],
    ['accents and ligatures', 'Ça coûte ﬁfty €, naïve Straße'],
    ['compatibility spaces and spacing accents', 'a\u00a0b\u3000c ¨ d´e \u200d  f'],
    ['Arabic forms and marks', '\u0643\u0640\u062a\u064e\u0627\u0628 \u0639\u0644\u064a \u0623\u0625\u0622'],
    ['Greek capital sigma, whose small form depends on its place', 'ΟΔΟΣ ΣΟΦΙΑΣ'],
    ['Hebrew points that stay', 'שָׁלוֹם'],
    ['Devanagari signs', 'क़िताब हिन्दी'],
    ['marks in an unusual order', 'a\u0323\u0302\u05b8\u05bc'],
  ])('%s', (_name, text) => {
    expect(foldForSearch(text)).toBe(normaliseForSearch(text).text);
  });
});

describe('findInPage', () => {
  it('finds accented and case variants and shows the page as written', () => {
    const page = 'Un CAFÉ au lait, puis un café noir et un Cafe\u0301 crème.';
    const hits = findInPage(page, normaliseQuery('café'), 4, 300);
    expect(hits.map((h) => h.page)).toEqual([4, 4, 4]);
    expect(hits[0]!.snippet).toBe(page.slice(0, 'Un CAFÉ'.length + 40));
    expect(hits[2]!.snippet).toContain('Cafe\u0301 crème.');
  });

  it('cuts the snippet 40 characters around the hit in the original and collapses white space', () => {
    const before = 'a'.repeat(50);
    const after = 'b'.repeat(50);
    const page = `${before}\n\n  Ünïcödé   ${after}`;
    const [hit] = findInPage(page, normaliseQuery('unicode'), 1, 300);
    const start = page.indexOf('Ü');
    const end = start + 'Ünïcödé'.length;
    expect(hit!.snippet).toBe(page.slice(start - 40, end + 40).replace(/\s+/g, ' '));
    expect(hit!.snippet).toContain('Ünïcödé');
  });

  it('does not overlap and stops at the limit', () => {
    expect(findInPage('aaaa', 'aa', 1, 300)).toHaveLength(2);
    expect(findInPage('ab '.repeat(10), 'ab', 1, 3)).toHaveLength(3);
  });

  it('shows the whole ligature a hit ends inside', () => {
    const [hit] = findInPage('the ﬁnal word', 'the f', 1, 300);
    expect(hit!.snippet).toBe('the ﬁnal word');
  });
});

describe('runSearch', () => {
  const pages = (n: number, text: (p: number) => string) => ({
    numPages: n,
    pageText: vi.fn(async (p: number) => text(p)),
  });

  it('searches nothing for a query shorter than two characters', async () => {
    const book = pages(3, () => 'a a a');
    expect(await runSearch({ ...book, query: ' a ', isCurrent: () => true, progress: vi.fn() })).toBeNull();
    expect(book.pageText).not.toHaveBeenCalled();
  });

  it('stops at 300 hits and publishes progress every 20 pages', async () => {
    const book = pages(100, () => 'word '.repeat(10));
    const progress = vi.fn();
    const hits = await runSearch({ ...book, query: 'WORD', isCurrent: () => true, progress, yieldNow: async () => undefined });
    expect(hits).toHaveLength(300);
    expect(hits!.at(-1)!.page).toBe(30);
    expect(book.pageText).toHaveBeenCalledTimes(30);
    expect(progress.mock.calls.map((c) => c[0])).toEqual([0.2]);
    expect((progress.mock.calls[0]![1] as SearchHit[]).length).toBe(200);
  });

  it('stops before its next page once replaced', async () => {
    let current = true;
    const book = pages(50, (p) => {
      if (p === 5) current = false;
      return 'nothing here';
    });
    expect(await runSearch({ ...book, query: 'here', isCurrent: () => current, progress: vi.fn() })).toBeNull();
    expect(book.pageText).toHaveBeenCalledTimes(5);
  });

  it('asks for the texts of the pages ahead, each once, never past the book or a replacement', async () => {
    let current = true;
    const prepared: number[] = [];
    const book = pages(LOOKAHEAD * 3, (p) => {
      if (p === LOOKAHEAD) current = false;
      return 'text';
    });
    const run = { ...book, query: 'text', isCurrent: () => current, progress: vi.fn(), yieldNow: async () => undefined };
    expect(await runSearch({ ...run, prepare: (p) => prepared.push(p) })).toBeNull();
    expect(prepared).toEqual(Array.from({ length: 2 * LOOKAHEAD }, (_, i) => i + 1));

    const short = pages(5, () => 'text');
    prepared.length = 0;
    const hits = await runSearch({ ...short, query: 'text', isCurrent: () => true, progress: vi.fn(), prepare: (p) => prepared.push(p) });
    expect(hits).toHaveLength(5);
    expect(prepared).toEqual([1, 2, 3, 4, 5]);
    expect(short.pageText.mock.calls.map((c) => c[0])).toEqual([1, 2, 3, 4, 5]);
  });

  it('counts a page that cannot be read as one without hits', async () => {
    const book = {
      numPages: 3,
      pageText: async (p: number) => {
        if (p === 2) throw new Error('bad page');
        return 'the word';
      },
    };
    const hits = await runSearch({ ...book, query: 'word', isCurrent: () => true, progress: vi.fn() });
    expect(hits!.map((h) => h.page)).toEqual([1, 3]);
  });
});

describe('countText', () => {
  it.each([
    [0.4, -1, 12, 'x', 'Searching… 40%'],
    [null, 0, 1, 'word', '1 / 1'],
    [null, 4, 300, 'word', '5 / 300+'],
    [null, -1, 0, ' ab ', 'Press Enter'],
    [null, -1, 0, ' a ', ''],
  ])('progress %s, active %i of %i hits, query %j: %j', (progress, active, hits, query, text) => {
    expect(countText(progress, active, hits, query)).toBe(text);
  });
});
