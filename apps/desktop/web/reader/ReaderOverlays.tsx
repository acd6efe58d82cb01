// The reader's mouse work on its scroll area (selections, word clicks, box select), the selection
// commands of the keyboard, and the floating panels and reading tip above the pages.

import { useEffect, useRef, useState, type RefObject } from 'react';
import { run_assistant_on_selection, summarizePage } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { noteFromSelection } from '../stores/notes';
import { OcrStore } from '../stores/ocr_store';
import { onReaderCommand } from '../stores/reader_port';
import { ReaderStore, type ScreenRect } from '../stores/reader_store';
import { SettingsStore } from '../stores/settings';
import { ToastsStore } from '../stores/toasts';
import { divertToTutor } from '../stores/tutor';
import { page_paragraphs } from '../text/page_paragraphs';
import type { TextRun } from '../text/text_runs';
import { ALT_KEY } from '../ui/platform';
import {
  ask_about_selection,
  BOX_SLACK,
  clickToDefineApplies,
  isBox,
  isClick,
  linkAtPoint,
  lookup_word_at_point,
  open_translation_popover,
  save_selection_as_word,
  selectionOnPage,
  startGesture,
  translate_selection,
  TUTOR_BOX_DELAY_MS,
} from './selection';
import { SelectionToolbar } from './SelectionToolbar';
import { TranslationPopover } from './TranslationPopover';
import { WordLookupCard } from './WordLookupCard';
import './overlays.css';

/** The text of the text-layer spans whose centres lie in the box, as paragraphs. */
export function text_in_box(pageElement: HTMLElement, box: ScreenRect): string {
  const page = pageElement.getBoundingClientRect();
  const runs: TextRun[] = [];
  for (const span of pageElement.querySelectorAll<HTMLElement>('.textLayer span')) {
    if (span.childElementCount > 0 || (span.textContent ?? '').trim() === '') continue;
    const r = span.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    if (cx < box.left - BOX_SLACK || cx > box.right + BOX_SLACK) continue;
    if (cy < box.top - BOX_SLACK || cy > box.bottom + BOX_SLACK) continue;
    const h = r.height;
    runs.push({
      str: span.textContent ?? '',
      transform: [h, 0, 0, h, r.left - page.left, page.bottom - cy],
      width: r.width,
      height: h,
    });
  }
  return page_paragraphs(runs, page.width)
    .map((p) => p.text)
    .join('\n\n')
    .trim();
}

function clipped(a: { x: number; y: number }, b: { x: number; y: number }, page: DOMRect): ScreenRect {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  const x1 = clamp(a.x, page.left, page.right);
  const x2 = clamp(b.x, page.left, page.right);
  const y1 = clamp(a.y, page.top, page.bottom);
  const y2 = clamp(b.y, page.top, page.bottom);
  return { left: Math.min(x1, x2), right: Math.max(x1, x2), top: Math.min(y1, y2), bottom: Math.max(y1, y2) };
}

interface BoxDrag {
  start: { x: number; y: number };
  pageElement: HTMLElement;
}

/** Mouse handling of the scroll area; returns the box being drawn, in window coordinates. */
function useScrollMouse(scrollRef: RefObject<HTMLDivElement | null>): ScreenRect | null {
  const [box, setBox] = useState<ScreenRect | null>(null);
  const boxRef = useRef<ScreenRect | null>(null);
  const clearTimer = useRef<number | undefined>(undefined);
  const dragging = useRef(false);

  const showBox = (next: ScreenRect | null) => {
    boxRef.current = next;
    setBox(next);
  };

  useEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    let pressed: { x: number; y: number } | null = null;
    let drag: BoxDrag | null = null;

    const down = (event: MouseEvent) => {
      pressed = { x: event.clientX, y: event.clientY };
      startGesture();
      const reader = ReaderStore.get();
      if (!reader.boxMode || event.button !== 0) return;
      const pageElement = (event.target as HTMLElement).closest<HTMLElement>('[data-page]');
      if (!pageElement) return;
      event.preventDefault();
      window.getSelection()?.removeAllRanges();
      window.clearTimeout(clearTimer.current);
      drag = { start: pressed, pageElement };
      dragging.current = true;
      showBox({ top: pressed.y, bottom: pressed.y, left: pressed.x, right: pressed.x });
    };

    const move = (event: MouseEvent) => {
      if (!drag) return;
      showBox(clipped(drag.start, { x: event.clientX, y: event.clientY }, drag.pageElement.getBoundingClientRect()));
    };

    const up = (event: MouseEvent) => {
      const point = { x: event.clientX, y: event.clientY };
      const from = pressed ?? point;
      pressed = null;
      if (drag) {
        const { pageElement } = drag;
        drag = null;
        dragging.current = false;
        void finishBox(pageElement, from, point, event.altKey);
        return;
      }
      if (ReaderStore.get().boxMode) return;
      const selection = window.getSelection();
      if (selection && !selection.isCollapsed && selection.toString().trim() !== '') {
        const selected = selectionOnPage(selection);
        if (!selected) return;
        ReaderStore.get().newGesture();
        if (divertToTutor(selected.text, selected.page)) {
          selection.removeAllRanges();
          return;
        }
        ReaderStore.get().set({ selection: selected });
        return;
      }
      // A click on a link opens it (the page view); its word is looked up on a double-click.
      if (!isClick(from, point) || linkAtPoint(point.x, point.y)) return;
      if (clickToDefineApplies(event.altKey)) void lookup_word_at_point(point.x, point.y, scroll);
    };

    const finishBox = async (
      pageElement: HTMLElement,
      from: { x: number; y: number },
      to: { x: number; y: number },
      altKey: boolean,
    ) => {
      const drawn = boxRef.current;
      if (!drawn || !isBox(drawn.right - drawn.left, drawn.bottom - drawn.top)) {
        showBox(null);
        if (isClick(from, to) && clickToDefineApplies(altKey)) {
          await lookup_word_at_point(to.x, to.y, scroll);
        }
        return;
      }
      const page = Number(pageElement.dataset.page);
      const text = text_in_box(pageElement, drawn);
      const ocr = OcrStore.get();
      const reader = ReaderStore.get();
      if (reader.scannedPages[page] && (text === '' || !ocr.readsWell(page) || ocr.readByAi(page))) {
        const on = pageElement.getBoundingClientRect();
        reader.set({
          popover: {
            id: reader.nextPopoverId(),
            context: { selected: '', paragraph: null, before: null, after: null },
            page,
            rect: drawn,
            origin: 'box',
            image: {
              region: {
                x: (drawn.left - on.left) / on.width,
                y: (drawn.top - on.top) / on.height,
                w: (drawn.right - drawn.left) / on.width,
                h: (drawn.bottom - drawn.top) / on.height,
              },
            },
          },
          word: null,
        });
        return;
      }
      if (text === '') {
        showBox(null);
        ToastsStore.get().toast('No text found in that area.');
        return;
      }
      if (divertToTutor(text, page)) {
        clearTimer.current = window.setTimeout(() => showBox(null), TUTOR_BOX_DELAY_MS);
        return;
      }
      await open_translation_popover(text, page, drawn, 'box');
    };

    scroll.addEventListener('mousedown', down);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      scroll.removeEventListener('mousedown', down);
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      window.clearTimeout(clearTimer.current);
    };
  }, [scrollRef]);

  // The box goes whenever the popover closes; one still being dragged stays.
  const popover = useStore(ReaderStore, (s) => s.popover);
  const hadPopover = useRef(false);
  useEffect(() => {
    if (popover) hadPopover.current = true;
    else if (hadPopover.current) {
      hadPopover.current = false;
      if (!dragging.current) showBox(null);
    }
  }, [popover]);

  return box;
}

function ReadingTip() {
  const stage = useStore(SettingsStore, (s) => s.settings?.learning.tip);
  const mode = useStore(SettingsStore, (s) => s.settings?.reading.clickToDefine ?? 'click');
  const word = useStore(ReaderStore, (s) => s.word);
  const popover = useStore(ReaderStore, (s) => s.popover);
  const advanced = useRef<unknown>(null);

  const setStage = (next: string) =>
    void SettingsStore.get().saveSettings((draft) => {
      draft.learning.tip = next;
    });

  useEffect(() => {
    if (word && stage === 'word' && advanced.current !== word) {
      advanced.current = word;
      setStage('sentence');
    }
  }, [word, stage]);
  useEffect(() => {
    if (popover && advanced.current !== popover && (stage === 'sentence' || (stage === 'word' && mode === 'off'))) {
      advanced.current = popover;
      setStage('done');
    }
  }, [popover, stage, mode]);

  if ((stage !== 'word' && stage !== 'sentence') || word || popover) return null;
  let text: string;
  if (stage === 'sentence') text = 'Now select a whole sentence to translate it.';
  else if (mode === 'off') text = 'Select a sentence to translate it.';
  else if (mode === 'alt-click') text = `${ALT_KEY}-click any word to see what it means. It's saved to your words.`;
  else text = "Click any word to see what it means. It's saved to your words.";
  return (
    <div className="reading-tip" role="status">
      <span>{text}</span>{' '}
      <button
        type="button"
        className="link"
        onClick={() => setStage(stage === 'word' && mode !== 'off' ? 'sentence' : 'done')}
      >
        Got it
      </button>
    </div>
  );
}

/** The selection keys' commands; the reader's own listener handles the others. */
function useSelectionCommands(): void {
  useEffect(
    () =>
      onReaderCommand((detail, event) => {
        const reader = ReaderStore.get();
        switch (detail.command) {
          case 'translate-selection':
            if (!reader.selection) return;
            void translate_selection();
            break;
          case 'explain-selection':
          case 'grammar-selection':
            if (!reader.selection) return;
            void run_assistant_on_selection(detail.command === 'explain-selection' ? 'explain' : 'grammar');
            break;
          case 'save-selection':
            if (!reader.selection) return;
            void save_selection_as_word();
            break;
          case 'ask-selection':
            if (!reader.selection) return;
            ask_about_selection();
            break;
          case 'note-selection':
            if (!reader.selection) return;
            noteFromSelection();
            break;
          case 'summarize-page':
            if (!reader.pdf) return;
            void summarizePage();
            break;
          default:
            return;
        }
        event.preventDefault();
      }),
    [],
  );
}

export function ReaderOverlays({ scrollRef }: { scrollRef: RefObject<HTMLDivElement | null> }) {
  const box = useScrollMouse(scrollRef);
  useSelectionCommands();
  return (
    <>
      {box && (
        <div
          className="select-box"
          style={{
            position: 'fixed',
            top: box.top,
            left: box.left,
            width: box.right - box.left,
            height: box.bottom - box.top,
          }}
        />
      )}
      <SelectionToolbar />
      <TranslationPopover />
      <WordLookupCard />
      <ReadingTip />
    </>
  );
}
