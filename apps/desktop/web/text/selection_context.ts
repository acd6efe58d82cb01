// The passage around a selection that AI requests carry: the selection, its paragraph and, in the
// extended mode, the paragraphs on either side, each cut to a fixed size so requests stay small.

import { cutEnd, cutStart, firstCodePoints } from './code_points';

/** The front end's part of the passage record; `wholePage` is set only by page translation. */
export interface PassageContext {
  selected: string;
  paragraph: string | null;
  before: string | null;
  after: string | null;
  wholePage?: boolean;
}

/** The `ai.contextSize` setting. */
export type ContextMode = 'minimal' | 'paragraph' | 'extended';

export const PARAGRAPH_LIMIT = 2400;
export const NEIGHBOUR_LIMIT = 1200;
/** A selection that runs into the next paragraph is matched on its start. */
export const SELECTION_PREFIX = 40;

// White space (no-break spaces included), zero-width and direction marks, embeddings, overrides
// and isolates: what a text layer adds or drops between the page and the selection.
const INVISIBLE = /[\s\u200b-\u200f\u202a-\u202e\u2066-\u2069]+/gu;

function stripped(text: string): string {
  return text.replace(INVISIBLE, '');
}

export function selection_context(
  paragraphs: readonly string[],
  selectedText: string,
  mode: ContextMode,
): PassageContext {
  const selected = selectedText.replace(/\s+/g, ' ').trim();
  const none: PassageContext = { selected, paragraph: null, before: null, after: null };
  if (mode === 'minimal' || paragraphs.length === 0) return none;

  const needle = stripped(selected);
  // An empty selection sits in no paragraph (every text contains the empty string).
  if (needle === '') return none;
  const strippedParagraphs = paragraphs.map(stripped);
  let index = strippedParagraphs.findIndex((p) => p.includes(needle));
  if (index < 0) {
    const head = firstCodePoints(needle, SELECTION_PREFIX);
    index = strippedParagraphs.findIndex((p) => p.includes(head));
  }
  if (index < 0) return none;

  const cut = cutEnd(paragraphs[index]!, PARAGRAPH_LIMIT);
  const paragraph = stripped(cut) === needle ? null : cut;
  if (mode !== 'extended') return { selected, paragraph, before: null, after: null };

  const previous = paragraphs[index - 1];
  const next = paragraphs[index + 1];
  return {
    selected,
    paragraph,
    before: previous === undefined ? null : cutStart(previous, NEIGHBOUR_LIMIT),
    after: next === undefined ? null : cutEnd(next, NEIGHBOUR_LIMIT),
  };
}
