// A growing plain text cut into paragraphs, each ending after its blank line, so that a view can
// give each one a block of its own: as text arrives the engine then lays out again only the last
// paragraph, not the whole text. Shown with `white-space: pre-wrap`, the blocks read as the one
// text would (the blank line kept at the end of its paragraph).

import { GrowingText } from './growing_text';

function cutParagraphs(rest: string): string[] {
  const finished: string[] = [];
  let from = 0;
  for (let at = rest.indexOf('\n\n'); at >= 0; at = rest.indexOf('\n\n', from)) {
    finished.push(rest.slice(from, at + 2));
    from = at + 2;
  }
  return finished;
}

export class ParagraphBlocks extends GrowingText {
  constructor() {
    // The paragraph being written is shown even while empty: its block holds what follows the text.
    super((rest) => ({ finished: cutParagraphs(rest) }), () => true);
  }
}
