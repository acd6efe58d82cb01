// Whole-page translations of the open book, one result per page. A page with text is streamed as
// text with the whole page as the passage; a scanned page without recognised text that reads well
// is translated from its image. Translations stored earlier come back through `refresh`.
//
// Invariants: results belong to `documentId` only; answers and stream messages that arrive after
// the open document changed are dropped; a present result is never replaced by a stored one.

import { CommandApi } from '../api/commands';
import { normalizeError, type ErrorRecord } from '../api/errors';
import type { ParagraphPair, StoredPageTranslation } from '../api/types';
import { createStore } from './create_store';
import { DocumentsStore } from './documents';
import { LayoutStore } from './layout';
import { OcrStore } from './ocr_store';
import { draw_page_image } from './page_image_source';
import { usable_page_text } from './page_text';
import {
  listedLanguage,
  provideVisionSources,
  sameDocument,
  translate_image,
  translate_text,
} from './passages';
import { ReaderStore } from './reader_store';
import { SavedStore } from './saved';

export interface PageTranslation {
  kind: 'text' | 'vision';
  status: 'working' | 'done' | 'error';
  paragraphs: ParagraphPair[];
  text: string;
  error: ErrorRecord | null;
  model: string | null;
  cached: boolean;
}

export interface TranslateOptions {
  force?: boolean;
  auto?: boolean;
}

export interface PageTranslationState {
  documentId: string | null;
  results: Record<number, PageTranslation>;
  stored: StoredPageTranslation[];
  refresh(): Promise<void>;
  translate(page: number, options?: TranslateOptions): Promise<void>;
}

const noWhiteSpace = (text: string) => text.replace(/\s+/gu, '');

/**
 * The recognised text a scanned page is translated from: its paragraphs when its recognition
 * reads well, else none, and the page's image is sent instead.
 */
export function recognisedPageText(page: number): string {
  const ocr = OcrStore.get();
  return ocr.readsWell(page) ? ocr.paragraphs(page).join('\n\n') : '';
}

/** Whether translating a page sends its image: a scanned page without recognised text that reads well. */
export function translationSendsImage(page: number, scanned: boolean): boolean {
  return scanned && recognisedPageText(page) === '';
}

function started(kind: PageTranslation['kind']): PageTranslation {
  return { kind, status: 'working', paragraphs: [], text: '', error: null, model: null, cached: false };
}

export const PageTranslationStore = createStore<PageTranslationState>((set, get) => {
  const resetCheck = (): string | null => {
    const documentId = ReaderStore.get().documentId;
    if (get().documentId !== documentId) set({ documentId, results: {}, stored: [] });
    return documentId;
  };

  const update = (page: number, change: Partial<PageTranslation>) =>
    set((s) => ({
      results: { ...s.results, [page]: { ...(s.results[page] ?? started('text')), ...change } },
    }));

  const pageText = async (page: number): Promise<string> => {
    const pdf = ReaderStore.get().pdf;
    const usable = pdf ? (await usable_page_text(pdf, page)).text : '';
    return usable.trim() !== '' ? usable : OcrStore.get().paragraphs(page).join('\n\n');
  };

  return {
    documentId: null,
    results: {},
    stored: [],

    async refresh() {
      const documentId = resetCheck();
      if (documentId === null) return;
      const page = ReaderStore.get().page;
      const current = sameDocument();
      try {
        const entries = await CommandApi.listPageTranslations(documentId, page);
        if (!current() || ReaderStore.get().page !== page) return;
        const text = noWhiteSpace(await pageText(page));
        if (!current() || ReaderStore.get().page !== page) return;
        const selections = entries.filter((e) => e.kind === 'selection');
        const whole =
          text === '' ? undefined : selections.find((e) => noWhiteSpace(e.sourceText) === text);
        if (whole && !get().results[page]) {
          update(page, { kind: 'text', status: 'done', text: whole.translatedText, model: whole.model ?? null, cached: true });
        }
        set({ stored: selections.filter((e) => e !== whole) });
        const image = entries.find((e) => e.kind === 'page_image');
        if (image && !get().results[page]) {
          const answer = JSON.parse(image.translatedText) as { paragraphs?: ParagraphPair[] };
          update(page, {
            kind: 'vision',
            status: 'done',
            paragraphs: Array.isArray(answer.paragraphs) ? answer.paragraphs : [],
            model: image.model ?? null,
            cached: true,
          });
        }
      } catch {
        // Stored translations are a convenience: an unreadable one is left out.
      }
    },

    async translate(page, options = {}) {
      const documentId = resetCheck();
      const pdf = ReaderStore.get().pdf;
      if (documentId === null || pdf === null) return;
      const existing = get().results[page];
      if (existing && !options.force) {
        if (existing.status === 'working') return;
        if (options.auto && existing.status === 'done') return;
      }
      if (!options.auto) LayoutStore.get().showPanelTab('page');
      const current = sameDocument();
      // Marked working before the first wait, so a second call meanwhile stops at step 2.
      set((s) => ({ results: { ...s.results, [page]: started(existing?.kind ?? 'text') } }));

      let usable = '';
      let hasText = false;
      try {
        const text = await usable_page_text(pdf, page);
        usable = text.text;
        hasText = text.hasText;
      } catch {
        // No readable text layer: treated as a page without text.
      }
      if (!current()) return;
      const mark = ReaderStore.get().scannedPages[page];
      const scanned = mark ?? !hasText;
      const recognised = scanned ? recognisedPageText(page) : '';

      if (translationSendsImage(page, scanned)) {
        set((s) => ({ results: { ...s.results, [page]: started('vision') } }));
        try {
          const pdf = ReaderStore.get().pdf;
          if (!pdf) throw new Error('No document is open.');
          const image = await draw_page_image(pdf, page, ReaderStore.get().rotation);
          const answer = await translate_image(documentId, page, image, options.force ?? false);
          if (!current()) return;
          update(page, { status: 'done', paragraphs: answer.paragraphs, model: answer.model, cached: answer.cached });
          if (!answer.cached) void SavedStore.get().refresh();
          const language = listedLanguage(answer.sourceLanguage);
          if (ReaderStore.get().sourceLanguage === null && language !== null) {
            void DocumentsStore.get().updateDocument({ id: documentId, sourceLanguage: language });
            ReaderStore.get().set({ sourceLanguage: language });
          }
        } catch (error) {
          if (current()) update(page, { status: 'error', error: normalizeError(error) });
        }
        return;
      }

      const passage = usable.trim() !== '' ? usable : recognised;
      set((s) => ({ results: { ...s.results, [page]: started('text') } }));
      await translate_text(
        documentId,
        page,
        { selected: passage, paragraph: null, before: null, after: null, wholePage: true },
        { force: options.force ?? false },
        {
          onStart: (m) => current() && update(page, { model: m.model, cached: m.cached }),
          onDelta: (text) => {
            if (!current()) return;
            const result = get().results[page];
            update(page, { text: (result?.text ?? '') + text });
          },
          onDone: (m) => {
            if (!current()) return;
            update(page, { status: 'done', text: m.text, model: m.model, cached: m.cached });
            void SavedStore.get().savePage(page, passage, m.text);
          },
          onError: (error) => current() && update(page, { status: 'error', error }),
        },
      );
    },
  };
});

provideVisionSources((page) => {
  const result = PageTranslationStore.get().results[page];
  return result?.kind === 'vision' ? result.paragraphs.map((p) => p.source) : [];
});
