// Finding a text in every page of the open book, tolerant of case, accents and the variant letter
// forms of Arabic-script writing.
//
// Invariants: a search stops as soon as a newer search starts or the bar closes (its `isCurrent`
// turns false), checked before every page; it yields to the event loop every 20 pages; it stops
// collecting at 300 hits. Pages are searched in order while the texts of the next LOOKAHEAD pages
// are already asked for, so the PDF engine's worker never waits for the page being searched.
// Snippets are cut from the page's own text: offsets found in the normalised text are mapped back
// to the original, so a snippet shows the page as it is written.

import { nextTurn } from './next_turn';

export const MAX_HITS = 300;
export const LISTED_HITS = 100;
export const SNIPPET_CONTEXT = 40;
export const MIN_QUERY = 2;
export const PROGRESS_PAGES = 20;
/** Pages whose text is asked for ahead of the page being searched. */
export const LOOKAHEAD = 24;

export interface SearchHit {
  page: number;
  snippet: string;
}

/** A normalised text, and for each of its UTF-16 units the offset in the original it came from. */
export interface NormalisedText {
  text: string;
  /** origin[i] is where text[i] started in the original; one more entry holds the original's length. */
  origin: number[];
}

const DROPPED = /[\u0300-\u036f\u064b-\u065f\u0670\u0640\u200c\u200d]/gu;
const REPLACED: Record<string, string> = {
  '\u064a': '\u06cc',
  '\u0649': '\u06cc',
  '\u0643': '\u06a9',
  '\u0623': '\u0627',
  '\u0625': '\u0627',
  '\u0622': '\u0627',
};
const REPLACED_RE = /[\u064a\u0649\u0643\u0623\u0625\u0622]/gu;
const SPACE = /\s/u;

/** The form of one character the search compares: lower case, decomposed, marks dropped. */
function foldCharacter(ch: string): string {
  return ch
    .toLowerCase()
    .normalize('NFKD')
    .replace(DROPPED, '')
    .replace(REPLACED_RE, (c) => REPLACED[c] ?? c);
}

// Where folding the text as a whole can differ from folding it character by character: the final
// form of a capital sigma depends on its neighbours, and combining marks that stay may be reordered
// by a decomposition across characters. Elsewhere the two agree.
const CONTEXTUAL = /\u03a3|(?![\u0300-\u036f\u064b-\u065f\u0670])\p{M}/u;
const SPACES = /\s+/gu;

/**
 * The normalised text alone: what `normaliseForSearch` gives as `text`, folded as a whole where
 * that gives the same result (almost every page), which is many times faster.
 */
export function foldForSearch(original: string): string {
  if (CONTEXTUAL.test(original)) return normaliseForSearch(original).text;
  return original
    .toLowerCase()
    .normalize('NFKD')
    .replace(DROPPED, '')
    .replace(REPLACED_RE, (c) => REPLACED[c] ?? c)
    .replace(SPACES, ' ');
}

/**
 * Lower case, compatibility decomposition, combining and Arabic marks, tatweel and zero-width
 * joiners removed, Arabic yeh and kaf forms and hamza alefs unified, white space runs made one
 * space. Each character is folded on its own, so every unit of the result knows its origin.
 */
export function normaliseForSearch(original: string): NormalisedText {
  let text = '';
  const origin: number[] = [];
  let inSpace = false;
  let offset = 0;
  for (const ch of original) {
    if (SPACE.test(ch)) {
      if (!inSpace) {
        text += ' ';
        origin.push(offset);
      }
      inSpace = true;
    } else {
      const folded = foldCharacter(ch);
      for (const unit of folded.split(/(?:)/u)) {
        // A folded form may itself contain white space (a compatibility space): one blank.
        if (SPACE.test(unit)) {
          if (!inSpace) {
            text += ' ';
            origin.push(offset);
          }
          inSpace = true;
          continue;
        }
        inSpace = false;
        text += unit;
        for (let i = 0; i < unit.length; i++) origin.push(offset);
      }
    }
    offset += ch.length;
  }
  origin.push(original.length);
  return { text, origin };
}

export function normaliseQuery(query: string): string {
  return normaliseForSearch(query.trim()).text;
}

function collapse(text: string): string {
  return text.replace(/\s+/gu, ' ');
}

/**
 * The hits of an already normalised query in one page's text, left to right without overlaps,
 * at most `limit` of them.
 */
export function findInPage(
  pageText: string,
  query: string,
  page: number,
  limit: number,
): SearchHit[] {
  const hits: SearchHit[] = [];
  if (!query || !foldForSearch(pageText).includes(query)) return hits;
  // Only a page with a hit needs to know where each folded character came from.
  const folded = normaliseForSearch(pageText);
  let from = 0;
  while (hits.length < limit) {
    const at = folded.text.indexOf(query, from);
    if (at < 0) break;
    const end = at + query.length;
    const start = folded.origin[at]!;
    // The original end is where the next original character after the hit's last one starts
    // (a hit may end inside the folded form of one character, such as a ligature).
    let k = end;
    while (k < folded.text.length && folded.origin[k] === folded.origin[end - 1]) k++;
    const stop = folded.origin[k] ?? pageText.length;
    const snippet = pageText.slice(Math.max(0, start - SNIPPET_CONTEXT), stop + SNIPPET_CONTEXT);
    hits.push({ page, snippet: collapse(snippet) });
    from = end;
  }
  return hits;
}

export interface SearchRun {
  query: string;
  numPages: number;
  /** The text searched on a page: its text layer, else its recognised text. */
  pageText(page: number): Promise<string>;
  /** Asks for a page's text ahead of its search, so it is ready when its turn comes. */
  prepare?(page: number): void;
  /** False once a newer search started or the bar closed. */
  isCurrent(): boolean;
  /** After every 20th page: the share of pages searched and the hits so far. */
  progress(done: number, hits: SearchHit[]): void;
  /** Lets the window breathe; a resolved promise of the next turn of the event loop. */
  yieldNow?: () => Promise<void>;
}

/**
 * Runs one search over the pages. Resolves with its hits, or with null when it was replaced or
 * the query is too short to search.
 */
export async function runSearch(run: SearchRun): Promise<SearchHit[] | null> {
  const query = normaliseQuery(run.query);
  if (query.length < MIN_QUERY) return null;
  const yieldNow = run.yieldNow ?? nextTurn;
  const hits: SearchHit[] = [];
  let prepared = 0;
  for (let page = 1; page <= run.numPages && hits.length < MAX_HITS; page++) {
    if (!run.isCurrent()) return null;
    if (run.prepare) {
      for (const last = Math.min(run.numPages, page + LOOKAHEAD); prepared < last; ) run.prepare(++prepared);
    }
    let text = '';
    try {
      text = await run.pageText(page);
    } catch {
      // A page that cannot be read has no hits.
    }
    if (!run.isCurrent()) return null;
    hits.push(...findInPage(text, query, page, MAX_HITS - hits.length));
    if (page % PROGRESS_PAGES === 0) {
      run.progress(page / run.numPages, hits.slice());
      await yieldNow();
    }
  }
  return run.isCurrent() ? hits : null;
}

/** The count beside the search field. */
export function countText(
  progress: number | null,
  active: number,
  hits: number,
  query: string,
): string {
  if (progress !== null) return `Searching… ${Math.round(progress * 100)}%`;
  if (hits > 0) return `${active + 1} / ${hits}${hits >= MAX_HITS ? '+' : ''}`;
  if (query.trim().length >= MIN_QUERY) return 'Press Enter';
  return '';
}
