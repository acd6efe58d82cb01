// Every page's size read in one pass over the PDF's page tree, without the engine: asking the
// engine page by page walks the tree's kids from the start for every page, which for a book of
// 10,000 pages made hundreds of MB of garbage for most of a minute. The sizes are those of the
// engine's page.getViewport({ scale: 1 }) in PDF.js 4.10 (its Page.view, rotate and userUnit);
// a tree it would read another way (a wrong /Count, a kid that is no reference, a cycle) is
// refused, and the caller measures with the engine.

import { Dict, Name, PdfFile, Ref, Unreadable, type PdfValue } from './pdf_objects';

/** A page's width and height in points, turned as the page is shown. */
export interface PageSize {
  width: number;
  height: number;
}

const LETTER: readonly number[] = [0, 0, 612, 792];
/** Deeper than any real tree; the engine's walk has no limit, a runaway one is refused here. */
const MAX_DEPTH = 64;
const MAX_PARENTS = 64;

/** The size of every page in order, or null when the file is not read here (the engine measures). */
export function read_page_sizes(bytes: Uint8Array): PageSize[] | null {
  try {
    return readSizes(bytes);
  } catch {
    return null;
  }
}

interface Leaf {
  ref: Ref;
  dict: Dict;
}

function readSizes(bytes: Uint8Array): PageSize[] {
  const file = PdfFile.open(bytes);
  const root = file.get(file.trailer, 'Root') as Dict;
  const pages = file.get(root, 'Pages') as Dict;
  const count = file.get(pages, 'Count');
  // The engine counts the pages another way when the root's /Count is no integer.
  if (!Number.isInteger(count)) throw new Unreadable('no page count');
  const visited = new Set<string>();
  const pagesRef = root.map.get('Pages');
  if (pagesRef instanceof Ref) visited.add(pagesRef.key);
  const leaves: Leaf[] = [];
  collect(file, pages, visited, leaves, 0);
  if (leaves.length !== count) throw new Unreadable('a page count that differs from the pages');

  const { linearization } = file;
  if (linearization) {
    // The engine takes the page count from the linearisation and its first page straight from /O.
    const first = leaves[linearization.pageFirst];
    const { numPages, objectNumberFirst } = linearization;
    if (numPages !== leaves.length || first?.ref.num !== objectNumberFirst || first.ref.gen !== 0) {
      throw new Unreadable('a linearised file that disagrees with its page tree');
    }
  }
  const sizes: PageSize[] = [];
  for (const leaf of leaves) sizes.push(pageSize(file, leaf.dict));
  return sizes;
}

const isName = (value: unknown, name: string) => value instanceof Name && value.name === name;

/**
 * The leaves under `node` in the engine's order. The engine skips a subtree by its /Count when
 * looking for a page: a /Count that differs from the leaves found would move pages, so it is refused.
 */
function collect(
  file: PdfFile,
  node: Dict,
  visited: Set<string>,
  leaves: Leaf[],
  depth: number,
): number {
  if (depth > MAX_DEPTH) throw new Unreadable('a page tree too deep');
  const kids = file.resolve(node.map.get('Kids'));
  if (!Array.isArray(kids)) throw new Unreadable('a page tree node without kids');
  let found = 0;
  for (const kid of kids) {
    if (!(kid instanceof Ref)) throw new Unreadable('a page tree kid that is not a reference');
    if (visited.has(kid.key)) throw new Unreadable('a page tree that refers back to itself');
    visited.add(kid.key);
    const obj = file.fetch(kid);
    if (!(obj instanceof Dict)) throw new Unreadable('a page tree kid that is not a dictionary');
    const type = file.resolve(obj.map.get('Type'));
    if (isName(type, 'Page') || !obj.map.has('Kids')) {
      leaves.push({ ref: kid, dict: obj });
      found++;
    } else {
      found += collect(file, obj, visited, leaves, depth + 1);
    }
  }
  const count = file.resolve(node.map.get('Count'));
  if (Number.isInteger(count) && (count as number) >= 0 && count !== found) {
    throw new Unreadable('a page tree /Count that differs from its pages');
  }
  return found;
}

/** The page and its /Parent chain, as the engine walks it for an inherited value. */
function parentChain(file: PdfFile, page: Dict): Dict[] {
  const chain: Dict[] = [];
  const seen = new Set<string>();
  let dict: PdfValue | undefined = page;
  while (dict instanceof Dict && !(dict.objId && seen.has(dict.objId))) {
    if (chain.length >= MAX_PARENTS) throw new Unreadable('a /Parent chain too long');
    if (dict.objId) seen.add(dict.objId);
    chain.push(dict);
    dict = file.get(dict, 'Parent');
  }
  return chain;
}

/** The nearest value along the chain. Every level is read, as the engine reads them all. */
function inherited(file: PdfFile, chain: Dict[], key: string, array: boolean): PdfValue | undefined {
  let nearest: PdfValue | undefined;
  for (const dict of chain) {
    const value = array ? file.getArray(dict, key) : file.get(dict, key);
    if (nearest === undefined) nearest = value;
  }
  return nearest;
}

/** A normalised box with an area, or null (the engine's lookupNormalRect and its check). */
function box(value: PdfValue | undefined): number[] | null {
  if (!Array.isArray(value) || value.length !== 4 || !value.every((v) => typeof v === 'number')) return null;
  const r = value.slice() as number[];
  const [x1, y1, x2, y2] = value as number[];
  if (x1! > x2!) [r[0], r[2]] = [x2!, x1!];
  if (y1! > y2!) [r[1], r[3]] = [y2!, y1!];
  return r[2]! - r[0]! > 0 && r[3]! - r[1]! > 0 ? r : null;
}

function intersect(a: readonly number[], b: readonly number[]): number[] | null {
  const xLow = Math.max(Math.min(a[0]!, a[2]!), Math.min(b[0]!, b[2]!));
  const xHigh = Math.min(Math.max(a[0]!, a[2]!), Math.max(b[0]!, b[2]!));
  if (xLow > xHigh) return null;
  const yLow = Math.max(Math.min(a[1]!, a[3]!), Math.min(b[1]!, b[3]!));
  const yHigh = Math.min(Math.max(a[1]!, a[3]!), Math.max(b[1]!, b[3]!));
  if (yLow > yHigh) return null;
  return [xLow, yLow, xHigh, yHigh];
}

/** The engine's Page.view: the crop box within the media box, else the media box. */
function view(mediaBox: readonly number[], cropBox: readonly number[] | null): readonly number[] {
  if (cropBox && !cropBox.every((v, i) => v === mediaBox[i])) {
    const both = intersect(cropBox, mediaBox);
    if (both && both[2]! - both[0]! > 0 && both[3]! - both[1]! > 0) return both;
  }
  return mediaBox;
}

/** The engine's Page.rotate: a multiple of 90 in [0, 360), anything else 0. */
function rotation(value: PdfValue | undefined): number {
  const rotate = value || 0;
  // The engine does arithmetic on whatever the value is; only numbers are taken here.
  if (typeof rotate !== 'number') throw new Unreadable('a /Rotate that is not a number');
  if (rotate % 90 !== 0) return 0;
  if (rotate >= 360) return rotate % 360;
  if (rotate < 0) return ((rotate % 360) + 360) % 360;
  return rotate;
}

function pageSize(file: PdfFile, page: Dict): PageSize {
  const chain = parentChain(file, page);
  const mediaBox = box(inherited(file, chain, 'MediaBox', true)) ?? LETTER;
  const cropBox = box(inherited(file, chain, 'CropBox', true));
  const rotate = rotation(inherited(file, chain, 'Rotate', false));
  const unit = file.get(page, 'UserUnit');
  // PageViewport multiplies its scale by the page's user unit.
  const scale = 1 * (typeof unit === 'number' && unit > 0 ? unit : 1);
  const v = view(mediaBox, cropBox);
  const across = (v[2]! - v[0]!) * scale;
  const down = (v[3]! - v[1]!) * scale;
  return rotate === 90 || rotate === 270 ? { width: down, height: across } : { width: across, height: down };
}
