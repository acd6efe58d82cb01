// Recognition of scanned pages: one entry per page of the open book, two queues with one worker
// each. The on-device queue (the page on screen first, then the page asked for last) sends a
// 2200 px page image to ocr_page; the AI queue sends the image with the recognised lines to
// read_ocr_lines for pages whose device text is missing (or, for Urdu, reads poorly). The page
// view's badge and layer and the scanned-page banner read entries.
//
// Invariants: entries belong to `documentId` and the language they were made for; a change of
// either empties the store and both queues at the next ensure or retry. At most one ocr_page and
// one read_ocr_lines call are in flight. An answer for entries that were emptied meanwhile (the
// document closed, or its language changed) is dropped. On-device failures are retried twice (after 2 s, then 8 s); AI reading is not retried.

import { CommandApi } from '../api/commands';
import type { ErrorRecord } from '../api/errors';
import { normalizeError } from '../api/errors';
import { client_log } from '../api/invoke';
import type { OcrResult } from '../api/types';
import { detect_language } from '../text/detect_language';
import { page_paragraphs } from '../text/page_paragraphs';
import type { TextRun } from '../text/text_runs';
import { createStore } from './create_store';
import { DocumentsStore } from './documents';
import { draw_page_image } from './page_image_source';
import { ReaderStore } from './reader_store';
import { SavedStore } from './saved';

export type OcrStatus = 'queued' | 'working' | 'done' | 'error' | 'unsupported';
export type AiReading = 'queued' | 'working' | 'failed';

export interface OcrEntry {
  status: OcrStatus;
  ocr?: OcrResult;
  /** Height ÷ width of the recognised image. */
  aspect?: number;
  failures?: number;
  error?: ErrorRecord;
  reading?: AiReading;
}

/** Longest side of the page image sent for recognition and for AI reading. */
export const RECOGNITION_IMAGE_SIDE = 2200;
/** On-device attempts before automatic retrying stops. */
export const OCR_ATTEMPTS = 3;
/** Mean line confidence at or above which on-device text reads well. */
export const READS_WELL = 0.75;
/** Document languages whose poorly read pages go to the AI. */
export const AI_READ_LANGUAGES: ReadonlySet<string> = new Set(['ur']);
/** Delay before the second and the third on-device attempt. */
export const RETRY_DELAYS_MS = [2000, 8000];
/** AI reading only serves pages this far from the page being read. */
export const AI_READ_REACH = 1;
/** Height ÷ width assumed when the image's aspect is unknown. */
export const DEFAULT_ASPECT = 1.4;

export interface OcrState {
  documentId: string | null;
  pages: Record<number, OcrEntry>;
  ensure(page: number): void;
  retry(page: number): void;
  /** The recognised text of a done page as paragraph texts; empty otherwise. */
  paragraphs(page: number): string[];
  readsWell(page: number): boolean;
  readByAi(page: number): boolean;
}

const primarySubtag = (tag: string | null) => (tag ?? '').split(/[-_]/)[0] ?? '';

export function resultReadsWell(result: OcrResult | undefined): boolean {
  if (!result || result.lines.length === 0) return false;
  const mean = result.lines.reduce((sum, l) => sum + l.confidence, 0) / result.lines.length;
  return mean >= READS_WELL;
}

/** Whether a done page's device result should be read by the AI. */
export function wantsAiReading(entry: OcrEntry | undefined, language: string | null): boolean {
  if (!entry || entry.status !== 'done' || !entry.ocr || entry.reading) return false;
  const result = entry.ocr;
  if (result.engine === 'ai' || result.lines.length === 0) return false;
  if (result.lines.every((l) => l.text === '')) return true;
  return AI_READ_LANGUAGES.has(primarySubtag(language)) && !resultReadsWell(result);
}

/** Recognised lines as text runs on a page 1000 units wide, for the paragraph builder. */
export function ocrRuns(result: OcrResult, aspect: number | undefined): TextRun[] {
  const height = 1000 * (aspect ?? DEFAULT_ASPECT);
  return result.lines.map((l) => {
    const size = l.h * height;
    return {
      str: l.text,
      transform: [size, 0, 0, size, l.x * 1000, (1 - l.y - l.h) * height],
      width: l.w * 1000,
      height: size,
    };
  });
}

export const OcrStore = createStore<OcrState>((set, get) => {
  let recognitionQueue: number[] = [];
  let readingQueue: number[] = [];
  let recognizing = false;
  let reading = false;
  let language: string | null = null;
  // Counts resets: an answer is kept only while the entries it was asked for are still there.
  let generation = 0;

  const patch = (page: number, entry: OcrEntry) =>
    set((s) => ({ pages: { ...s.pages, [page]: entry } }));

  // Empties the store when the open document or its language changed; false with no document.
  const resetCheck = (): boolean => {
    const reader = ReaderStore.get();
    if (!reader.documentId) return false;
    if (reader.documentId !== get().documentId || reader.sourceLanguage !== language) {
      recognitionQueue = [];
      readingQueue = [];
      language = reader.sourceLanguage;
      generation += 1;
      set({ documentId: reader.documentId, pages: {} });
    }
    return true;
  };

  // The page on screen first: after a change of language every shown page asks again, and the
  // one on screen need not be the last to ask. Otherwise the page asked for last.
  const nextToRecognize = (): number => {
    const shown = recognitionQueue.lastIndexOf(ReaderStore.get().page);
    return shown >= 0 ? (recognitionQueue.splice(shown, 1)[0] as number) : (recognitionQueue.pop() as number);
  };

  const stillOpen = (documentId: string) => ReaderStore.get().documentId === documentId;
  // The document is still open and its language is the one the call was made with.
  const stillWanted = (documentId: string, asked: number) => stillOpen(documentId) && asked === generation;

  const considerAiReading = (page: number) => {
    const entry = get().pages[page];
    if (!entry || !wantsAiReading(entry, ReaderStore.get().sourceLanguage)) return;
    patch(page, { ...entry, reading: 'queued' });
    readingQueue.push(page);
    void runReading();
  };

  const guessLanguage = (result: OcrResult) => {
    const reader = ReaderStore.get();
    if (!reader.documentId || reader.sourceLanguage) return;
    const guess = detect_language(result.lines.map((l) => l.text).join(' '));
    if (!guess.language || guess.confidence < 0.6) return;
    ReaderStore.get().set({ sourceLanguage: guess.language });
    void DocumentsStore.get()
      .updateDocument({ id: reader.documentId, sourceLanguage: guess.language })
      .catch(() => undefined);
  };

  const runRecognition = async () => {
    if (recognizing) return;
    recognizing = true;
    try {
      while (recognitionQueue.length > 0) {
        const reader = ReaderStore.get();
        // The book's pages can be asked for before its PDF is in the store: wait for it.
        if (reader.documentId && !reader.pdf) break;
        const page = nextToRecognize();
        const documentId = get().documentId;
        const entry = get().pages[page];
        if (!reader.documentId || !reader.pdf || reader.documentId !== documentId) continue;
        if (entry?.status !== 'queued') continue;
        const failures = entry.failures ?? 0;
        const asked = generation;
        patch(page, { status: 'working', failures });
        try {
          const image = await draw_page_image(reader.pdf, page, 0, RECOGNITION_IMAGE_SIDE);
          const result = await CommandApi.ocrPage({
            documentId,
            page,
            imageBase64: image.base64,
            sourceLanguage: reader.sourceLanguage,
          });
          if (!stillWanted(documentId, asked)) continue;
          patch(page, { status: 'done', ocr: result, aspect: image.height / image.width });
          guessLanguage(result);
          if (!result.cached) void SavedStore.get().refresh().catch(() => undefined);
          considerAiReading(page);
        } catch (e) {
          if (!stillWanted(documentId, asked)) continue;
          const error = normalizeError(e);
          if (error.kind === 'unsupported') {
            patch(page, { status: 'unsupported', error });
            continue;
          }
          const attempts = failures + 1;
          patch(page, { status: 'error', error, failures: attempts });
          client_log('warn', `OCR failed on page ${page} (attempt ${attempts} of ${OCR_ATTEMPTS}): ${error.message}`);
          if (attempts < OCR_ATTEMPTS) {
            setTimeout(() => {
              if (stillOpen(documentId) && get().pages[page]?.status === 'error') get().ensure(page);
            }, RETRY_DELAYS_MS[attempts - 1]);
          }
        }
      }
    } finally {
      recognizing = false;
    }
  };

  const runReading = async () => {
    if (reading) return;
    reading = true;
    try {
      while (readingQueue.length > 0) {
        const current = ReaderStore.get().page;
        // Farthest first, so the last is the nearest; a stable sort keeps later-queued pages last.
        readingQueue.sort((a, b) => Math.abs(b - current) - Math.abs(a - current));
        const reader = ReaderStore.get();
        if (reader.documentId && !reader.pdf) break;
        const page = readingQueue.pop() as number;
        const documentId = get().documentId;
        const entry = get().pages[page];
        if (!reader.documentId || !reader.pdf || reader.documentId !== documentId) continue;
        if (entry?.reading !== 'queued' || !entry.ocr) continue;
        if (Math.abs(page - current) > AI_READ_REACH) {
          patch(page, { ...entry, reading: undefined });
          continue;
        }
        const asked = generation;
        patch(page, { ...entry, reading: 'working' });
        try {
          const image = await draw_page_image(reader.pdf, page, 0, RECOGNITION_IMAGE_SIDE);
          const result = await CommandApi.readOcrLines({
            documentId,
            page,
            imageBase64: image.base64,
            mediaType: image.mediaType,
            sourceLanguage: reader.sourceLanguage,
            lines: entry.ocr.lines,
          });
          if (!stillWanted(documentId, asked)) continue;
          patch(page, { status: 'done', ocr: result, aspect: image.height / image.width });
          if (!result.cached) void SavedStore.get().refresh().catch(() => undefined);
        } catch (e) {
          if (!stillWanted(documentId, asked)) continue;
          const error = normalizeError(e);
          const now = get().pages[page];
          if (now) patch(page, { ...now, reading: 'failed' });
          client_log('warn', `AI reading failed on page ${page}: ${error.message}`);
        }
      }
    } finally {
      reading = false;
    }
  };

  ReaderStore.subscribe((reader, previous) => {
    if (reader.pdf && reader.pdf !== previous.pdf) {
      void runRecognition();
      void runReading();
    }
  });

  return {
    documentId: null,
    pages: {},
    ensure(page) {
      if (!resetCheck()) return;
      const entry = get().pages[page];
      if (entry?.status === 'done') {
        considerAiReading(page);
        return;
      }
      if (entry && entry.status !== 'error') return;
      patch(page, { status: 'queued', failures: entry?.failures });
      recognitionQueue.push(page);
      void runRecognition();
    },
    retry(page) {
      if (!resetCheck()) return;
      if (get().pages[page]?.status !== 'error') return;
      patch(page, { status: 'queued' });
      recognitionQueue.push(page);
      void runRecognition();
    },
    paragraphs(page) {
      const entry = get().pages[page];
      if (entry?.status !== 'done' || !entry.ocr) return [];
      return page_paragraphs(ocrRuns(entry.ocr, entry.aspect), 1000).map((p) => p.text);
    },
    readsWell(page) {
      const entry = get().pages[page];
      return entry?.status === 'done' && (entry.ocr?.engine === 'ai' || resultReadsWell(entry.ocr));
    },
    readByAi: (page) => get().pages[page]?.ocr?.engine === 'ai',
  };
});
