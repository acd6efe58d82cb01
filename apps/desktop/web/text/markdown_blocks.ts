// A growing Markdown answer cut into its top-level blocks, so a view re-renders only the block
// still being written while the finished ones stay as they were.
//
// A top-level block is finished once the parser has started another one after it from complete
// lines: Markdown never reopens a closed block, so appending can no longer change it. A partial
// last line decides nothing ("2" may still become "2. item" and continue a list). Link reference
// definitions reach back over the whole answer: once one appears the answer is a single block.

import { fromMarkdown } from 'mdast-util-from-markdown';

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
 * A text that does not continue the previous one (a replaced answer) starts over.
 */
export class BlockSplitter {
  private text = '';
  private finished: string[] = [];
  private rest = 0;
  private whole = false;
  private shown: string[] = [];

  update(text: string): string[] {
    if (text === this.text) return this.shown;
    if (!text.startsWith(this.text.slice(0, this.rest))) {
      this.finished = [];
      this.rest = 0;
      this.whole = false;
    }
    this.text = text;
    if (!this.whole) {
      const more = finishedBlocks(text.slice(this.rest));
      if (more.whole) {
        this.whole = true;
        this.finished = [];
        this.rest = 0;
      } else if (more.blocks.length > 0) {
        this.finished = [...this.finished, ...more.blocks];
        this.rest += more.rest;
      }
    }
    if (this.whole) {
      this.shown = [text];
    } else {
      const open = text.slice(this.rest);
      this.shown = open.trim() === '' ? this.finished : [...this.finished, open];
    }
    return this.shown;
  }
}
