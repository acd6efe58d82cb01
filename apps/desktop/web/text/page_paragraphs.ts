// Rebuilds reading-order paragraphs from a page's positioned text runs, which a PDF stores in
// any order: runs → rows (shared baseline) → lines (no wide horizontal gap) → blocks (lines
// stacked closely with similar size and overlapping extent) → columns → paragraphs.
// Right-to-left lines and pages are ordered from the right.

import {
  firstCodePoint,
  isLetterCode,
  isRtlRange,
  isSpaceless,
  isWhiteSpaceCode,
  lastCodePoint,
  type TextRun,
} from './text_runs';

export interface Paragraph {
  /** Position in reading order, from 0. */
  index: number;
  text: string;
  dir: 'rtl' | 'ltr';
  x0: number;
  x1: number;
  /** First line's baseline plus its size. */
  top: number;
  /** Last line's baseline. */
  bottom: number;
}

interface Fragment {
  text: string;
  x0: number;
  x1: number;
  y: number;
  size: number;
  rtl: boolean;
}

interface Line {
  fragments: Fragment[];
  x0: number;
  x1: number;
  y: number;
  size: number;
  rtl: boolean;
  text: string;
}

interface Block {
  lines: Line[];
  x0: number;
  x1: number;
  top: number;
  bottom: number;
}

const ROW_TOLERANCE = 0.5;
const LINE_GAP = 2.5;
const BLANK_GAP = 0.15;
const BLOCK_GAP = 2.2;
const BLOCK_SIZE_RATIO = 1.35;
const SPANNING_WIDTH = 0.6;
const NARROW_LINE = 0.8;
const PARAGRAPH_GAP = 1.45;
const INDENT = 1.2;
const FLUSH = 0.5;

const SENTENCE_END = /[.!?:;\u06d4\u061f。！？"”»)]\s*$/u;
const HYPHENATED = /[A-Za-z\u00c0-\u024f]-$/;
const LOWER_START = /^[a-z\u00e0-\u024f]/;

/**
 * Paragraphs of a page in reading order. `pageWidth` is the width of the page's view box (1000 for
 * recognised lines); 0 or less measures the text itself.
 */
export function page_paragraphs(runs: readonly TextRun[], pageWidth: number): Paragraph[] {
  const fragments = toFragments(runs);
  if (fragments.length === 0) return [];
  const lines = toLines(toRows(fragments));
  const blocks = readingOrder(toBlocks(lines), lines, pageWidth);
  const paragraphs: Paragraph[] = [];
  for (const block of blocks) splitParagraphs(block, paragraphs);
  return paragraphs;
}

function toFragments(runs: readonly TextRun[]): Fragment[] {
  const fragments: Fragment[] = [];
  for (const run of runs) {
    const text = run.str;
    if (typeof text !== 'string' || text.trim() === '') continue;
    const t = run.transform;
    const x0 = t[4] ?? 0;
    const matrixSize = Math.hypot(t[2] ?? 0, t[3] ?? 0);
    const size = matrixSize > 0 ? matrixSize : run.height > 0 ? run.height : 10;
    fragments.push({
      text,
      x0,
      x1: x0 + Math.max(run.width, 0),
      y: t[5] ?? 0,
      size,
      rtl: isRtlText(text),
    });
  }
  return fragments;
}

function isRtlText(text: string): boolean {
  let letters = 0;
  let rtl = 0;
  for (let i = 0; i < text.length; i++) {
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i++;
    if (!isLetterCode(cp)) continue;
    letters++;
    if (isRtlRange(cp)) rtl++;
  }
  return letters > 0 && rtl * 2 >= letters;
}

interface Row {
  fragments: Fragment[];
  y: number;
  size: number;
}

function toRows(fragments: Fragment[]): Row[] {
  const sorted = [...fragments].sort((a, b) => b.y - a.y);
  const rows: Row[] = [];
  let row: Row | undefined;
  for (const f of sorted) {
    if (row && Math.abs(row.y - f.y) <= ROW_TOLERANCE * Math.max(row.size, f.size)) {
      row.fragments.push(f);
      row.y += (f.y - row.y) / row.fragments.length;
      row.size = Math.max(row.size, f.size);
    } else {
      row = { fragments: [f], y: f.y, size: f.size };
      rows.push(row);
    }
  }
  return rows;
}

function toLines(rows: Row[]): Line[] {
  const lines: Line[] = [];
  for (const row of rows) {
    const sorted = row.fragments.sort((a, b) => a.x0 - b.x0);
    let current: Fragment[] = [];
    let x1 = 0;
    let size = 0;
    for (const f of sorted) {
      if (current.length > 0 && f.x0 - x1 < LINE_GAP * Math.max(size, f.size)) {
        current.push(f);
        x1 = Math.max(x1, f.x1);
        size = Math.max(size, f.size);
      } else {
        if (current.length > 0) lines.push(makeLine(current, row.y));
        current = [f];
        x1 = f.x1;
        size = f.size;
      }
    }
    lines.push(makeLine(current, row.y));
  }
  return lines;
}

function makeLine(fragments: Fragment[], y: number): Line {
  let rtlCount = 0;
  let x0 = Infinity;
  let x1 = -Infinity;
  let size = 0;
  for (const f of fragments) {
    if (f.rtl) rtlCount++;
    x0 = Math.min(x0, f.x0);
    x1 = Math.max(x1, f.x1);
    size = Math.max(size, f.size);
  }
  const rtl = rtlCount * 2 > fragments.length;
  // Fragments arrive sorted by x0; a right-to-left line reads them from the right.
  const ordered = rtl ? [...fragments].sort((a, b) => b.x0 - a.x0) : fragments;
  return { fragments: ordered, x0, x1, y, size, rtl, text: joinFragments(ordered, rtl) };
}

function joinFragments(fragments: Fragment[], rtl: boolean): string {
  let text = '';
  let previous: Fragment | undefined;
  for (const f of fragments) {
    if (previous) {
      const gap = rtl ? previous.x0 - f.x1 : f.x0 - previous.x1;
      const before = lastCodePoint(text);
      const after = firstCodePoint(f.text);
      if (
        gap > BLANK_GAP * Math.min(previous.size, f.size) &&
        !isWhiteSpaceCode(before) &&
        !isWhiteSpaceCode(after) &&
        !(isSpaceless(before) && isSpaceless(after))
      ) {
        text += ' ';
      }
    }
    text += f.text;
    previous = f;
  }
  return text.replace(/\s+/g, ' ').trim();
}

function toBlocks(lines: Line[]): Block[] {
  const sorted = [...lines].sort((a, b) => b.y - a.y);
  const blocks: Block[] = [];
  for (const line of sorted) {
    let best: Block | undefined;
    let bestDistance = Infinity;
    for (const block of blocks) {
      const last = block.lines[block.lines.length - 1]!;
      const distance = last.y - line.y;
      const larger = Math.max(last.size, line.size);
      const smaller = Math.min(last.size, line.size);
      if (
        distance > 0 &&
        distance < BLOCK_GAP * larger &&
        larger < BLOCK_SIZE_RATIO * smaller &&
        overlap(last, line) > 0 &&
        distance < bestDistance
      ) {
        best = block;
        bestDistance = distance;
      }
    }
    if (best) {
      best.lines.push(line);
      best.x0 = Math.min(best.x0, line.x0);
      best.x1 = Math.max(best.x1, line.x1);
      best.bottom = line.y;
    } else {
      blocks.push({
        lines: [line],
        x0: line.x0,
        x1: line.x1,
        top: line.y + line.size,
        bottom: line.y,
      });
    }
  }
  return blocks;
}

function overlap(a: { x0: number; x1: number }, b: { x0: number; x1: number }): number {
  return Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);
}

function readingOrder(unsorted: Block[], lines: Line[], pageWidth: number): Block[] {
  const blocks = [...unsorted].sort((a, b) => b.top - a.top);
  const rtlLines = lines.reduce((n, line) => n + (line.rtl ? 1 : 0), 0);
  const rtlPage = rtlLines * 2 > lines.length;

  let reference = pageWidth;
  if (!(reference > 0)) {
    let left = Infinity;
    let right = -Infinity;
    for (const b of blocks) {
      left = Math.min(left, b.x0);
      right = Math.max(right, b.x1);
    }
    reference = right - left;
  }
  const wide = (b: Block) => b.x1 - b.x0 > SPANNING_WIDTH * reference;

  const spanning = (b: Block): boolean => {
    if (wide(b)) return true;
    // A heading across two columns: two narrower blocks under it that sit side by side. Some two
    // overlapping intervals fail to overlap exactly when the smallest right edge is left of the
    // largest left edge.
    let minRight = Infinity;
    let maxLeft = -Infinity;
    let count = 0;
    for (const other of blocks) {
      if (other === b || wide(other) || overlap(other, b) <= 0) continue;
      minRight = Math.min(minRight, other.x1);
      maxLeft = Math.max(maxLeft, other.x0);
      count++;
    }
    return count >= 2 && minRight - maxLeft <= 0;
  };

  const ordered: Block[] = [];
  let group: Block[] = [];
  for (const block of blocks) {
    if (spanning(block)) {
      ordered.push(...orderColumns(group, rtlPage), block);
      group = [];
    } else {
      group.push(block);
    }
  }
  ordered.push(...orderColumns(group, rtlPage));
  return ordered;
}

/** Blocks of one group (top to bottom) in column order. */
function orderColumns(group: Block[], rtlPage: boolean): Block[] {
  if (group.length < 2) return group;
  // Columns are the connected sets of horizontally overlapping blocks.
  const parent = group.map((_, i) => i);
  const find = (i: number): number => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]!]!;
    return i;
  };
  for (let i = 0; i < group.length; i++) {
    for (let j = i + 1; j < group.length; j++) {
      if (overlap(group[i]!, group[j]!) > 0) {
        const a = find(i);
        const b = find(j);
        if (a !== b) parent[Math.max(a, b)] = Math.min(a, b);
      }
    }
  }
  const columns = new Map<number, { blocks: Block[]; left: number; first: number }>();
  group.forEach((block, i) => {
    const root = find(i);
    let column = columns.get(root);
    if (!column) {
      column = { blocks: [], left: Infinity, first: i };
      columns.set(root, column);
    }
    column.blocks.push(block);
    column.left = Math.min(column.left, block.x0);
  });
  const sorted = [...columns.values()].sort(
    (a, b) => (rtlPage ? b.left - a.left : a.left - b.left) || a.first - b.first,
  );
  return sorted.flatMap((c) => c.blocks);
}

function splitParagraphs(block: Block, out: Paragraph[]): void {
  const lines = block.lines;
  if (lines.length === 1) {
    emit(lines, out);
    return;
  }
  const gaps: number[] = [];
  for (let i = 1; i < lines.length; i++) gaps.push(lines[i - 1]!.y - lines[i]!.y);
  const median = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)]!;
  const blockWidth = block.x1 - block.x0;
  const indentOf = (line: Line) => (line.rtl ? block.x1 - line.x1 : line.x0 - block.x0);

  let start = 0;
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i]!;
    const previous = lines[i - 1]!;
    const shortSentenceEnd =
      previous.x1 - previous.x0 < NARROW_LINE * blockWidth && SENTENCE_END.test(previous.text);
    const wideGap = gaps[i - 1]! > PARAGRAPH_GAP * median;
    const indented = indentOf(line) > INDENT * line.size && indentOf(previous) < FLUSH * line.size;
    if (shortSentenceEnd || wideGap || indented) {
      emit(lines.slice(start, i), out);
      start = i;
    }
  }
  emit(lines.slice(start), out);
}

function emit(lines: Line[], out: Paragraph[]): void {
  let text = '';
  let x0 = Infinity;
  let x1 = -Infinity;
  let rtl = 0;
  for (const line of lines) {
    text = joinLines(text, line.text);
    x0 = Math.min(x0, line.x0);
    x1 = Math.max(x1, line.x1);
    if (line.rtl) rtl++;
  }
  text = text.trim();
  if (text === '') return;
  const first = lines[0]!;
  const last = lines[lines.length - 1]!;
  out.push({
    index: out.length,
    text,
    dir: rtl > 0 && rtl * 2 >= lines.length ? 'rtl' : 'ltr',
    x0,
    x1,
    top: first.y + first.size,
    bottom: last.y,
  });
}

function joinLines(text: string, next: string): string {
  if (text === '') return next;
  if (next === '') return text;
  // "exam-" + "ple" is one word; "Jean-" + "Paul" keeps its hyphen.
  if (HYPHENATED.test(text) && LOWER_START.test(next)) return text.slice(0, -1) + next;
  if (isSpaceless(lastCodePoint(text)) && isSpaceless(firstCodePoint(next))) return text + next;
  return `${text} ${next}`;
}
