// A growing plain text cut into pieces that stay as they are, so a view that shows the pieces as
// text nodes of one element changes only the last node when text arrives: the engine keeps the
// shaping of the others instead of redoing the whole text.
//
// Pieces end after white space (never inside a word, so letters that join across each other, as in
// Arabic script, stay in one piece) once at least PIECE_CHARS characters are waiting.

import { GrowingText } from './growing_text';

const PIECE_CHARS = 512;

function cutAfterSpace(rest: string): string[] {
  if (rest.length < PIECE_CHARS) return [];
  const cut = Math.max(rest.lastIndexOf(' '), rest.lastIndexOf('\n')) + 1;
  return cut === 0 ? [] : [rest.slice(0, cut)];
}

export class TextPieces extends GrowingText {
  constructor() {
    super((rest) => ({ finished: cutAfterSpace(rest) }));
  }
}
