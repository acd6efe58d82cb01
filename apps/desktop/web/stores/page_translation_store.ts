// Whole-page translations of the open book, one result per page. The scanned-page banner and the
// page view's badge start translations and read the current page's result.
//
// Invariants: results belong to `documentId` only. This version translates nothing yet: no result
// is ever made, so the readers see every page untranslated.

import type { ErrorRecord } from '../api/errors';
import type { ParagraphPair, StoredPageTranslation } from '../api/types';
import { createStore } from './create_store';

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

export const PageTranslationStore = createStore<PageTranslationState>(() => ({
  documentId: null,
  results: {},
  stored: [],
  refresh: async () => undefined,
  translate: async () => undefined,
}));
