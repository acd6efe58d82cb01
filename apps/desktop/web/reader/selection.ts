// What the reader does with a selection, a clicked word and a drawn box: the thresholds that tell
// a click from a drag and a box from a slip, the word-like test, the place and height of floating
// panels, the start of a gesture, and the operations that open the popover, the word card or save
// a word.

import { CommandApi } from '../api/commands';
import { requestFocus } from '../api/events';
import { normalizeError } from '../api/errors';
import { LayoutStore } from '../stores/layout';
import { passage_for, sameDocument, sentenceFor } from '../stores/passages';
import { ReaderStore, type ScreenRect } from '../stores/reader_store';
import { SettingsStore } from '../stores/settings';
import { ToastsStore } from '../stores/toasts';
import { VocabularyStore } from '../stores/vocabulary';
import { characterAt, wordAt } from '../text/segmentation';

export const CLICK_DISTANCE = 4;
export const MIN_BOX = 8;
export const BOX_SLACK = 2;
export const TUTOR_BOX_DELAY_MS = 900;
export const WORD_LIKE_LENGTH = 40;
export const SAVE_WORD_LENGTH = 80;
export const PANEL_MARGIN = 8;
/** Below this much room on either side of its anchor a panel is not held to either side. */
export const PANEL_FLOOR = 120;

/** At most 40 characters with at most two white-space characters. */
export function isWordLike(text: string): boolean {
  return [...text].length <= WORD_LIKE_LENGTH && (text.match(/\s/gu)?.length ?? 0) <= 2;
}

/** A press and release closer than 4 px is a click. */
export function isClick(from: { x: number; y: number }, to: { x: number; y: number }): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) < CLICK_DISTANCE;
}

export function isBox(width: number, height: number): boolean {
  return width >= MIN_BOX && height >= MIN_BOX;
}

export function clickToDefineApplies(altKey: boolean): boolean {
  const mode = SettingsStore.get().settings?.reading.clickToDefine ?? 'click';
  return mode === 'click' || (mode === 'alt-click' && altKey);
}

export interface Placement {
  top: number;
  left: number;
}

/** Where a floating panel of the given size goes next to its anchor inside the window. */
export function placePanel(
  anchor: ScreenRect,
  placement: 'above' | 'below',
  panel: { width: number; height: number },
  window: { width: number; height: number },
): Placement {
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(
    PANEL_MARGIN,
    Math.min(centre - panel.width / 2, window.width - panel.width - PANEL_MARGIN),
  );
  const above = anchor.top - panel.height - PANEL_MARGIN;
  const below = anchor.bottom + PANEL_MARGIN;
  let top: number;
  if (placement === 'above') top = above < PANEL_MARGIN ? below : above;
  else top = below + panel.height > window.height - PANEL_MARGIN ? Math.max(PANEL_MARGIN, above) : below;
  return { top, left };
}

/** A placed panel's left edge and the one edge, top or bottom, by which it is held. */
export type HeldPlace = { left: number; top: number } | { left: number; bottom: number };

/**
 * `placePanel`'s place, held by the edge that faces the anchor: a panel standing above its anchor
 * by its bottom edge (its distance from the window's bottom), any other by its top. Content that
 * grows then moves the panel away from its anchor in the same layout, with no new measurement,
 * until it must change sides or meets the window's edge.
 */
export function holdPanel(
  anchor: ScreenRect,
  placement: 'above' | 'below',
  panel: { width: number; height: number },
  window: { width: number; height: number },
): HeldPlace {
  const at = placePanel(anchor, placement, panel, window);
  const above = anchor.top - panel.height - PANEL_MARGIN;
  return at.top === above ? { left: at.left, bottom: window.height - anchor.top + PANEL_MARGIN } : at;
}

/**
 * The tallest a panel beside its anchor may be so that it fits wholly on one side of it, the
 * larger: placed by `placePanel`, it then never covers its anchor. It depends on the anchor and
 * the window only, never on the panel's content. Null (no cap) when even the larger side is
 * under `PANEL_FLOOR`, an anchor as tall as the window: the panel then covers it as it must.
 */
export function panelMaxHeight(anchor: ScreenRect, window: { height: number }): number | null {
  const above = anchor.top - 2 * PANEL_MARGIN;
  const below = window.height - anchor.bottom - 2 * PANEL_MARGIN;
  // Whole pixels: the panel's height is measured rounded, and must not round past the room.
  const room = Math.floor(Math.max(above, below));
  return room < PANEL_FLOOR ? null : room;
}

export function rectOf(rect: DOMRect | ScreenRect): ScreenRect {
  return { top: rect.top, left: rect.left, bottom: rect.bottom, right: rect.right };
}

/**
 * The reader's record of the window's selection: its trimmed text, the page (`data-page`) around
 * its start, and the box around all of its lines, so that a panel placed below it covers none of
 * them. Null without selected text or outside a page.
 */
export function selectionOnPage(selection: Selection | null): { text: string; page: number; rect: ScreenRect } | null {
  const text = selection && !selection.isCollapsed ? selection.toString().trim() : '';
  if (!selection || text === '') return null;
  const range = selection.getRangeAt(0);
  const start = range.startContainer;
  const element = start.nodeType === 1 ? (start as Element) : start.parentElement;
  const pageElement = element?.closest<HTMLElement>('[data-page]');
  if (!pageElement) return null;
  return { text, page: Number(pageElement.dataset.page), rect: rectOf(range.getBoundingClientRect()) };
}

/**
 * A press on the text being read (the pages, a page's transcription) starts a gesture: what the
 * earlier ones still await gives way to it, and their panels close.
 */
export function startGesture(): void {
  const reader = ReaderStore.get();
  reader.newGesture();
  if (reader.selection || reader.word || reader.popover) {
    reader.set({ selection: null, word: null, popover: null });
  }
}

export function clear_selection(): void {
  window.getSelection()?.removeAllRanges();
  ReaderStore.get().set({ selection: null });
}

export async function open_translation_popover(
  text: string,
  page: number,
  rect: ScreenRect,
  origin: 'selection' | 'box' = 'selection',
): Promise<void> {
  const current = sameDocument();
  const gesture = ReaderStore.get().sameGesture();
  const context = await passage_for(page, text);
  if (!current() || !gesture()) return;
  const reader = ReaderStore.get();
  reader.set({ popover: { id: reader.nextPopoverId(), context, page, rect, origin }, word: null });
}

export async function translate_selection(): Promise<void> {
  const selection = ReaderStore.get().selection;
  if (!selection) return;
  const gesture = ReaderStore.get().sameGesture();
  await open_translation_popover(selection.text, selection.page, selection.rect);
  if (gesture()) ReaderStore.get().set({ selection: null });
}

/** The toolbar's Define: the selection as a looked-up word. */
export async function define_selection(): Promise<void> {
  const selection = ReaderStore.get().selection;
  if (!selection) return;
  const current = sameDocument();
  const gesture = ReaderStore.get().sameGesture();
  const context = await passage_for(selection.page, selection.text);
  if (!current() || !gesture()) return;
  const sentence = sentenceFor(selection.text, context.paragraph, selection.text);
  ReaderStore.get().set({
    word: { word: selection.text, sentence, page: selection.page, rect: selection.rect },
    selection: null,
  });
}

export function ask_about_selection(): void {
  const selection = ReaderStore.get().selection;
  if (!selection) return;
  ReaderStore.get().set({ askContext: { text: selection.text, page: selection.page } });
  clear_selection();
  LayoutStore.get().showPanelTab('assistant');
  requestFocus('focus-ask');
}

export interface WordDetails {
  lemma?: string | null;
  translation?: string | null;
  sentence?: string | null;
}

export async function save_word(
  text: string,
  page: number,
  details: WordDetails = {},
  quiet = false,
): Promise<boolean> {
  const reader = ReaderStore.get();
  const language = reader.sourceLanguage ?? 'und';
  let sentence = details.sentence ?? null;
  if (sentence === null && reader.documentId !== null) {
    const context = await passage_for(page, text);
    sentence = sentenceFor(text, context.paragraph, text);
  }
  try {
    await CommandApi.saveVocabulary({
      language,
      surfaceForm: text,
      lemma: details.lemma ?? null,
      translation: details.translation ?? null,
      notes: null,
      documentId: reader.documentId,
      page,
      sentence,
    });
  } catch (error) {
    if (!quiet) {
      ToastsStore.get().toast(normalizeError(error).message || "Couldn't save the word", 'error');
    }
    return false;
  }
  if (!quiet) ToastsStore.get().toast(`Saved “${text}” to your words`);
  void VocabularyStore.get().changed();
  return true;
}

export async function save_selection_as_word(): Promise<void> {
  const selection = ReaderStore.get().selection;
  if (!selection) return;
  const text = selection.text.trim();
  if ([...text].length > SAVE_WORD_LENGTH) {
    ToastsStore.get().toast('Select a single word or short phrase to save it.');
    return;
  }
  // The word is saved whatever comes next; a selection made meanwhile stays.
  const gesture = ReaderStore.get().sameGesture();
  await save_word(text, selection.page);
  if (gesture()) clear_selection();
}

interface CaretAt {
  node: Node;
  offset: number;
}

function caretAt(x: number, y: number): CaretAt | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
  };
  const position = doc.caretPositionFromPoint?.(x, y);
  if (position) return { node: position.offsetNode, offset: position.offset };
  const range = doc.caretRangeFromPoint?.(x, y);
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

export interface WordAtPoint {
  word: string;
  node: Text;
  /** The word's offsets in the node's text, end exclusive. */
  start: number;
  end: number;
  rect: ScreenRect;
}

function holds(rect: DOMRect, x: number, y: number): boolean {
  return rect.width > 0 && rect.height > 0 && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

/**
 * The offset of the character of a text node whose box on screen holds the point, or null. The
 * caret the web view gives for a point is the boundary between characters nearest to it, which lies
 * after a letter whose right half is under the pointer: the character before the caret is tried
 * first, then the one after it, then the rest of the node.
 */
function characterUnderPoint(node: Text, caret: number, x: number, y: number): number | null {
  const text = node.data;
  const range = document.createRange();
  const under = (index: number): number | null => {
    const character = characterAt(text, index);
    if (!character) return null;
    range.setStart(node, character.start);
    range.setEnd(node, character.end);
    return holds(range.getBoundingClientRect(), x, y) ? character.start : null;
  };
  const near = under(caret - 1) ?? under(caret);
  if (near !== null) return near;
  for (let index = 0; index < text.length; index = characterAt(text, index)!.end) {
    const found = under(index);
    if (found !== null) return found;
  }
  return null;
}

/** The text nodes of the text layer's spans under the point, topmost first. */
function textNodesAt(x: number, y: number): Text[] {
  const nodes: Text[] = [];
  for (const element of document.elementsFromPoint?.(x, y) ?? []) {
    const text = element.firstChild;
    if (text?.nodeType === Node.TEXT_NODE && element.closest('.textLayer')) nodes.push(text as Text);
  }
  return nodes;
}

/**
 * The word of the text node under the point whose box holds the point, with the rectangle of a
 * range over it; none on a space or a punctuation mark.
 */
export function wordAtPoint(x: number, y: number): WordAtPoint | null {
  const caret = caretAt(x, y);
  if (!caret || caret.node.nodeType !== Node.TEXT_NODE) return null;
  let node = caret.node as Text;
  let at = characterUnderPoint(node, caret.offset, x, y);
  if (at === null) {
    // A span's box can reach a pixel past its text over the letter before it (a space after a
    // word, in a font of its own): the letter under the point is then in a span beneath.
    for (const other of textNodesAt(x, y)) {
      if (other === node) continue;
      at = characterUnderPoint(other, 0, x, y);
      if (at !== null) {
        node = other;
        break;
      }
    }
  }
  if (at === null) return null;
  const hit = wordAt(node.data, at, ReaderStore.get().sourceLanguage);
  if (!hit) return null;
  const range = document.createRange();
  range.setStart(node, hit.start);
  range.setEnd(node, hit.end);
  return { word: hit.word, node, start: hit.start, end: hit.end, rect: rectOf(range.getBoundingClientRect()) };
}

/**
 * A double-click selects the word whose box holds the pointer, and nothing on a space or a mark.
 * Left to itself the web view takes the boundary nearest the pointer and the word to the right of
 * it, so the right half of "Dokumentation:" would select the colon. Gives whether a word was
 * selected.
 */
export function selectWordAtPoint(x: number, y: number): boolean {
  const selection = window.getSelection();
  if (!selection) return false;
  selection.removeAllRanges();
  const hit = wordAtPoint(x, y);
  if (!hit) return false;
  const range = document.createRange();
  range.setStart(hit.node, hit.start);
  range.setEnd(hit.node, hit.end);
  selection.addRange(range);
  return true;
}

/** The word under the point in a text layer becomes the reader's word; elsewhere nothing. */
export async function lookup_word_at_point(x: number, y: number, scroll: HTMLElement | null): Promise<void> {
  const probing = ReaderStore.get().boxMode && scroll !== null;
  if (probing) scroll!.classList.add('box-probe');
  let found: WordAtPoint | null = null;
  let pageElement: HTMLElement | null = null;
  try {
    const element = document.elementFromPoint(x, y);
    const layer = element?.closest('.textLayer');
    if (!element || !layer || element === layer) return;
    found = wordAtPoint(x, y);
    pageElement = element.closest<HTMLElement>('[data-page]');
  } finally {
    if (probing) scroll!.classList.remove('box-probe');
  }
  if (!found) return;
  const page = Number(pageElement?.dataset.page) || ReaderStore.get().page;
  const current = sameDocument();
  const gesture = ReaderStore.get().sameGesture();
  const context = await passage_for(page, found.word);
  if (!current() || !gesture()) return;
  const sentence = sentenceFor(found.word, context.paragraph, found.node.data);
  ReaderStore.get().set({ word: { word: found.word, sentence, page, rect: found.rect }, popover: null });
}

/** The link of a page box (or of any page) under a point. */
export function linkAtPoint(x: number, y: number, within: ParentNode = document): HTMLAnchorElement | null {
  for (const link of within.querySelectorAll<HTMLAnchorElement>('.page-link')) {
    const r = link.getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return link;
  }
  return null;
}
