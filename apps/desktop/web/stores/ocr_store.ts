// Recognition of scanned pages: one entry per page of the open book. The page view's badge and
// the scanned-page banner read the entries; the page view asks for a page with `ensure`, the
// banner's "Try again" calls `retry`.
//
// Invariants: entries belong to `documentId` only. This version holds no recognition yet: the
// queue is not worked, so no entry is ever made and every reader sees a page without one.

import type { ErrorRecord } from '../api/errors';
import type { OcrResult } from '../api/types';
import { createStore } from './create_store';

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

/** On-device attempts before automatic retrying stops. */
export const OCR_ATTEMPTS = 3;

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

export const OcrStore = createStore<OcrState>((_set, get) => ({
  documentId: null,
  pages: {},
  ensure: () => undefined,
  retry: () => undefined,
  paragraphs: () => [],
  readsWell: () => false,
  readByAi: (page) => get().pages[page]?.ocr?.engine === 'ai',
}));
