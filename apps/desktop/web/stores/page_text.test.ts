import { describe, expect, it, vi } from 'vitest';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import {
  neighbourPages,
  page_text,
  sample_document_text,
  usable_page_text,
  type TextSourceDocument,
} from './page_text';

// A page is a list of lines; each line becomes one text item at 12 pt, 16 pt apart, or at the
// baseline it names.
type Line = string | { str: string; y: number };
type FakePage = Line[] | Error;

function content(lines: Line[]): TextContent {
  return {
    items: [
      { type: 'beginMarkedContent', id: 'mc0' } as never,
      ...lines.map((line, i) => ({
        str: typeof line === 'string' ? line : line.str,
        dir: 'ltr',
        transform: [12, 0, 0, 12, 72, typeof line === 'string' ? 720 - i * 16 : line.y],
        width: (typeof line === 'string' ? line : line.str).length * 6,
        height: 12,
        fontName: 'F0',
        hasEOL: false,
      })),
    ],
    styles: { F0: { fontFamily: 'sans-serif', ascent: 0.8, descent: -0.2, vertical: false } },
    lang: 'en',
  } as TextContent;
}

function fakeDocument(pages: FakePage[]) {
  const getTextContent = vi.fn();
  const doc: TextSourceDocument = {
    numPages: pages.length,
    getPage: vi.fn(async (n: number) => ({
      view: [0, 0, 612, 792],
      getTextContent: async () => {
        getTextContent(n);
        const page = pages[n - 1];
        if (page instanceof Error) throw page;
        return content(page!);
      },
    })),
  };
  return { doc, getTextContent, pages };
}

const BODY = 'A whole sentence of reading text with many letters in it.';
const OTHER = 'Quite different words stand on this page of the book.';
const THIRD = 'And yet another page carries its own sentence here.';
const HEAD = 'The Running Head Of A Long Old Book';
const folio = (n: number) => ({ str: String(n), y: 60 });

describe('page_text', () => {
  it('keeps text items only and joins paragraphs with a blank line', async () => {
    const { doc } = fakeDocument([['First line.', '', 'Far below.']]);
    const text = await page_text(doc, 1);
    expect(text.items.map((i) => i.str)).toEqual(['First line.', '', 'Far below.']);
    expect(text.runs).toHaveLength(3);
    expect(text.text).toBe('First line.\n\nFar below.');
    expect(text.hasText).toBeUndefined();
  });

  it('shares a pending computation and forgets a failed one', async () => {
    const pages: FakePage[] = [new Error('worker gone')];
    const { doc, getTextContent } = fakeDocument(pages);
    const [a, b] = [page_text(doc, 1), page_text(doc, 1)];
    expect(a).toBe(b);
    await expect(a).rejects.toThrow('worker gone');
    pages[0] = [BODY];
    expect((await page_text(doc, 1)).text).toBe(BODY);
    expect(getTextContent).toHaveBeenCalledTimes(2);
    // Now finished: answered from the table.
    await page_text(doc, 1);
    expect(getTextContent).toHaveBeenCalledTimes(2);
  });

  it('keeps one table per document', async () => {
    const first = fakeDocument([['one document']]);
    const second = fakeDocument([['another document']]);
    expect((await page_text(first.doc, 1)).text).toBe('one document');
    expect((await page_text(second.doc, 1)).text).toBe('another document');
  });
});

describe('usable_page_text', () => {
  it.each([
    ['a page of reading text', [[BODY], [OTHER], [THIRD]], 1, true, BODY],
    ['fewer than 25 letters keeps its text', [['Only twenty letters here']], 1, false, 'Only twenty letters here'],
    [
      'a running head and page number only',
      [[HEAD, folio(12)], [HEAD, folio(13), { str: OTHER, y: 400 }], [HEAD, folio(14)]],
      1,
      false,
      '',
    ],
    [
      'a running head above real text',
      [[HEAD, folio(12), { str: OTHER, y: 400 }], [HEAD, folio(13)], [HEAD, folio(14)]],
      1,
      true,
      null,
    ],
    ['private-use glyphs are garbled', [['\ue001\ue002\ue003'.repeat(12)]], 1, false, ''],
  ] as const)('%s', async (_label, pages, page, hasText, text) => {
    const { doc } = fakeDocument(pages.map((p) => [...p]));
    const usable = await usable_page_text(doc, page);
    expect(usable.hasText).toBe(hasText);
    if (text !== null) expect(usable.text).toBe(text);
    if (text === '') {
      expect(usable.items).toEqual([]);
      expect(usable.content.items).toEqual([]);
      expect(usable.content.styles).toHaveProperty('F0');
    }
  });

  it('on the second page needs the head on two of its three neighbours', async () => {
    // Page 2's head repeats on page 1 only: it counts as text.
    const { doc } = fakeDocument([
      ['Chapter One Opening Words Here'],
      ['Chapter One Opening Words Here'],
      [OTHER],
      [THIRD],
    ]);
    expect((await usable_page_text(doc, 2)).hasText).toBe(true);
  });

  it('counts a neighbour whose text fails as one with no paragraphs', async () => {
    // Page 1's only paragraph is on page 3 alone; page 2 fails. Two matches are needed: text.
    const { doc } = fakeDocument([[BODY], new Error('broken'), [BODY]]);
    // (With page 2 readable and holding it too, it would be a running head.)
    const { doc: both } = fakeDocument([[BODY], [BODY], [BODY]]);
    expect((await usable_page_text(both, 1)).hasText).toBe(false);
    expect((await usable_page_text(doc, 1)).hasText).toBe(true);
  });

  it('compares only with the neighbours that exist', () => {
    expect(neighbourPages(1, 10)).toEqual([2, 3]);
    expect(neighbourPages(2, 10)).toEqual([1, 3, 4]);
    expect(neighbourPages(10, 10)).toEqual([8, 9]);
    expect(neighbourPages(1, 1)).toEqual([]);
  });
});

describe('sample_document_text', () => {
  it('takes the usable text of at most ten pages, one line break after each', async () => {
    const pages = Array.from({ length: 12 }, (_, i) => [`${BODY} Page ${i + 1} ${'x'.repeat(i + 1)}.`]);
    const { doc } = fakeDocument(pages);
    const sample = await sample_document_text(doc);
    expect(sample.split('\n')).toHaveLength(11);
    expect(sample).toContain('Page 10');
    expect(sample).not.toContain('Page 11');
  });

  it('stops at 4000 characters and cuts there', async () => {
    const long = Array.from({ length: 40 }, (_, i) => `Sentence number ${i} fills the page.`);
    const { doc, getTextContent } = fakeDocument(
      Array.from({ length: 10 }, (_, p) => long.map((l) => `${l} ${'q'.repeat(p + 1)}`)),
    );
    const sample = await sample_document_text(doc);
    expect(sample).toHaveLength(4000);
    // Pages after the limit was reached are not read (page 4's text includes its neighbours').
    expect(getTextContent.mock.calls.map((c) => c[0])).not.toContain(8);
  });

  it('adds nothing but the line break for a page that fails', async () => {
    const { doc } = fakeDocument([new Error('bad page'), [OTHER], [THIRD]]);
    expect(await sample_document_text(doc)).toBe(`\n${OTHER}\n${THIRD}\n`);
  });
});
