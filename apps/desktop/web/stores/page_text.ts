// The text of a page, through which every part of the front end reads a book: the PDF engine's
// text content as runs and reading-order paragraphs, and whether the page has a usable text layer
// or must be treated as a scanned image.
//
// Invariants: each form (raw, usable) is computed at most once per document and page; a pending
// computation is shared by everyone who asks; a computation that fails is forgotten, so the next
// request tries again. The tables hold the document object weakly: destroying and dropping the
// document frees its entries.

import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api';
import { combineDetachedAccents } from '../text/accents';
import { hasEnoughLetters, hasTextBeyondRunningHeads, looksGarbled } from '../text/has_text';
import { page_paragraphs, type Paragraph } from '../text/page_paragraphs';
import type { TextRun } from '../text/text_runs';

/** What the page-text service needs of a loaded document. */
export interface TextSourcePage {
  /** The view box: x0, y0, x1, y1. */
  view: readonly number[];
  getTextContent(): Promise<TextContent>;
}

export interface TextSourceDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<TextSourcePage>;
}

export interface PageText {
  /** The engine's text content, handed to the text layer. */
  content: TextContent;
  runs: TextRun[];
  items: TextItem[];
  paragraphs: Paragraph[];
  /** The paragraphs' texts joined with a blank line. */
  text: string;
  /** Only in the usable form: whether the page counts as having a text layer. */
  hasText?: boolean;
}

export interface UsablePageText extends PageText {
  hasText: boolean;
}

/** Pages of the document sample and characters it keeps. */
export const SAMPLE_PAGES = 10;
export const SAMPLE_CHARS = 4000;

type Memo<T> = WeakMap<object, Map<number, Promise<T>>>;

const rawMemo: Memo<PageText> = new WeakMap();
const usableMemo: Memo<UsablePageText> = new WeakMap();

function memoised<T>(
  memo: Memo<T>,
  doc: object,
  page: number,
  compute: () => Promise<T>,
): Promise<T> {
  let pages = memo.get(doc);
  if (!pages) {
    pages = new Map();
    memo.set(doc, pages);
  }
  const known = pages.get(page);
  if (known) return known;
  const pending = compute();
  pages.set(page, pending);
  pending.catch(() => {
    if (pages.get(page) === pending) pages.delete(page);
  });
  return pending;
}

function isTextItem(item: TextContent['items'][number]): item is TextItem {
  return typeof (item as TextItem).str === 'string';
}

/** The page's text without the has-text decision. */
export function page_text(doc: TextSourceDocument, pageNumber: number): Promise<PageText> {
  return memoised(rawMemo, doc, pageNumber, async () => {
    const page = await doc.getPage(pageNumber);
    const drawn = await page.getTextContent();
    // Accents drawn apart from their letters are put back on them, for the layer and the text.
    const content = { ...drawn, items: combineDetachedAccents(drawn.items) };
    const items = content.items.filter(isTextItem);
    const runs: TextRun[] = items.map((item) => ({
      str: item.str,
      transform: item.transform as number[],
      width: item.width,
      height: item.height,
    }));
    const paragraphs = page_paragraphs(runs, page.view[2] ?? 0);
    return {
      content,
      runs,
      items,
      paragraphs,
      text: paragraphs.map((p) => p.text).join('\n\n'),
    };
  });
}

/** The text of a page that has none as far as the reader is concerned. */
export function emptyPageText(content: TextContent): UsablePageText {
  return {
    content: { ...content, items: [] },
    runs: [],
    items: [],
    paragraphs: [],
    text: '',
    hasText: false,
  };
}

/** Page numbers compared as neighbours: two on each side, those that exist. */
export function neighbourPages(page: number, numPages: number): number[] {
  return [page - 2, page - 1, page + 1, page + 2].filter((p) => p >= 1 && p <= numPages);
}

// One list per page: the running-head check keeps what it derives from a list with the list, and
// a page is the neighbour of four others.
const paragraphLists = new WeakMap<PageText, string[]>();

function paragraphTexts(text: PageText): string[] {
  let list = paragraphLists.get(text);
  if (!list) {
    list = text.paragraphs.map((paragraph) => paragraph.text);
    paragraphLists.set(text, list);
  }
  return list;
}

/** The page's text with the decision whether it is real reading text. */
export function usable_page_text(
  doc: TextSourceDocument,
  pageNumber: number,
): Promise<UsablePageText> {
  return memoised(usableMemo, doc, pageNumber, async () => {
    const raw = await page_text(doc, pageNumber);
    if (looksGarbled(raw.text)) return emptyPageText(raw.content);
    if (!hasEnoughLetters(raw.runs)) return { ...raw, hasText: false };
    const neighbours = await Promise.all(
      neighbourPages(pageNumber, doc.numPages).map((p) =>
        page_text(doc, p).then(paragraphTexts, () => [] as string[]),
      ),
    );
    return hasTextBeyondRunningHeads(paragraphTexts(raw), neighbours)
      ? { ...raw, hasText: true }
      : emptyPageText(raw.content);
  });
}

/**
 * The usable text of the first pages, each followed by a line break, up to the character limit:
 * what decides whether a book has a text layer and what its language is. A page whose text cannot
 * be read adds nothing.
 */
export async function sample_document_text(
  doc: TextSourceDocument,
  maxPages = SAMPLE_PAGES,
  maxChars = SAMPLE_CHARS,
): Promise<string> {
  let text = '';
  const last = Math.min(doc.numPages, maxPages);
  for (let page = 1; page <= last && text.length < maxChars; page++) {
    const usable = await usable_page_text(doc, page).catch(() => null);
    text += (usable?.text ?? '') + '\n';
  }
  return text.slice(0, maxChars);
}
