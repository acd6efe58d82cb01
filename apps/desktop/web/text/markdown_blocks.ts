// A growing Markdown answer cut into its top-level blocks, so a view re-renders only the block
// still being written while the finished ones stay as they were.
//
// A top-level block is finished once the parser has started another one after it from complete
// lines: Markdown never reopens a closed block, so appending can no longer change it. A partial
// last line decides nothing ("2" may still become "2. item" and continue a list). Link reference
// definitions reach back over the whole answer: once one appears the answer is a single block.

import { fromMarkdown } from 'mdast-util-from-markdown';
import { GrowingText } from './growing_text';

interface MarkdownNode {
  type: string;
  children?: MarkdownNode[];
  position?: { start: { offset?: number } };
}

function hasDefinition(node: MarkdownNode): boolean {
  if (node.type === 'definition') return true;
  return node.children?.some(hasDefinition) ?? false;
}

function lineStart(text: string, offset: number): number {
  return text.lastIndexOf('\n', offset - 1) + 1;
}

/**
 * The finished blocks at the start of `text` and where the unfinished rest begins; `whole` when
 * a definition makes the answer one block.
 */
export function finishedBlocks(text: string): { blocks: string[]; rest: number; whole: boolean } {
  const tree = fromMarkdown(text) as MarkdownNode;
  if (hasDefinition(tree)) return { blocks: [], rest: 0, whole: true };
  // Lines are read one by one, so the blocks that start on complete lines are those of the
  // complete lines alone; a block starting on the partial line closes nothing yet.
  const complete = text.lastIndexOf('\n') + 1;
  const blocks: string[] = [];
  let cut = 0;
  for (const child of (tree.children ?? []).slice(1)) {
    const next = lineStart(text, child.position?.start.offset ?? 0);
    if (next >= complete) break;
    blocks.push(text.slice(cut, next));
    cut = next;
  }
  return { blocks, rest: cut, whole: false };
}

/** Every block of `text`: the finished ones, then the rest when it holds more than white space. */
export function splitBlocks(text: string): string[] {
  const { blocks, rest, whole } = finishedBlocks(text);
  if (whole) return [text];
  const open = text.slice(rest);
  return open.trim() === '' ? blocks : [...blocks, open];
}

/**
 * The same split kept up to date as an answer grows: only the text after the last finished block
 * is parsed again, so the work per update is the size of the open block, not of the answer.
 */
export class BlockSplitter extends GrowingText {
  constructor() {
    super(
      (rest) => {
        const { blocks, whole } = finishedBlocks(rest);
        return { finished: blocks, whole };
      },
      (rest) => rest.trim() !== '',
    );
  }
}
