// What every AI request of the reader takes from the reader and the settings: the languages and
// style of a translation, a page's paragraph texts from whichever source has them, the passage
// around a text, and the guards that keep late answers out of another book.

import { LANGUAGE_CODES } from '../text/languages';
import { sentenceAround } from '../text/segmentation';
import { CommandApi } from '../api/commands';
import { stream_command, type StreamHandlers } from '../api/stream';
import type {
  NormRect,
  PageImageRequest,
  PageImageTranslation,
  PassageContext,
  TranslateRequest,
} from '../api/types';
import { selection_context, type ContextMode } from '../text/selection_context';
import { OcrStore } from './ocr_store';
import { usable_page_text } from './page_text';
import { ReaderStore } from './reader_store';
import { SettingsStore } from './settings';

export interface TranslationSettings {
  source: string | null;
  target: string;
  style: string;
}

export function translation_settings(): TranslationSettings {
  const settings = SettingsStore.get().settings;
  return {
    source: ReaderStore.get().sourceLanguage,
    target: settings?.translation.targetLanguage || 'en',
    style: settings?.translation.style || 'natural',
  };
}

/** The other quality, used by "Try another model" and the retranslate buttons. */
export function otherQuality(): 'fast' | 'best' {
  return SettingsStore.get().settings?.ai.quality === 'best' ? 'fast' : 'best';
}

// The source sides of a page's image translation; supplied by the page translation store, which
// itself reads passages, so the link goes through this hook rather than an import cycle.
let visionSources: (page: number) => string[] = () => [];
export function provideVisionSources(source: (page: number) => string[]): void {
  visionSources = source;
}

/** The page's paragraphs: its usable text, else its recognised text, else its image translation. */
export async function page_paragraph_texts(page: number): Promise<string[]> {
  const pdf = ReaderStore.get().pdf;
  if (pdf) {
    try {
      const usable = await usable_page_text(pdf, page);
      const texts = usable.paragraphs.map((p) => p.text).filter((t) => t.trim() !== '');
      if (texts.length > 0) return texts;
    } catch {
      // An unreadable text layer falls through to the other sources.
    }
  }
  const recognised = OcrStore.get().paragraphs(page);
  if (recognised.length > 0) return recognised;
  return visionSources(page);
}

function contextMode(): ContextMode {
  const mode = SettingsStore.get().settings?.ai.contextSize;
  return mode === 'minimal' || mode === 'extended' ? mode : 'paragraph';
}

export async function passage_for(page: number, text: string): Promise<PassageContext> {
  return { ...selection_context(await page_paragraph_texts(page), text, contextMode()), wholePage: false };
}

/**
 * The sentence around the first occurrence of `word` in `paragraph` (or in `fallback` when there
 * is no paragraph); the whole text when the word does not occur in it.
 */
export function sentenceFor(word: string, paragraph: string | null, fallback: string): string {
  const text = paragraph ?? fallback;
  const at = text.indexOf(word);
  if (at < 0) return text;
  return sentenceAround(text, at, at + word.length, ReaderStore.get().sourceLanguage);
}

/** A language named by an AI answer, as a code of the language list; null when it is none. */
export function listedLanguage(code: unknown): string | null {
  if (typeof code !== 'string') return null;
  const lower = code.trim().toLowerCase();
  return LANGUAGE_CODES.find((known) => known.toLowerCase() === lower) ?? null;
}

/** A guard for one request: true while the reader still shows the document it was made for. */
export function sameDocument(): () => boolean {
  const documentId = ReaderStore.get().documentId;
  return () => documentId !== null && ReaderStore.get().documentId === documentId;
}

/** Translates a page image (or a region of it) with the reader's languages and style. */
export function translate_image(
  documentId: string,
  page: number,
  image: { base64: string; mediaType: PageImageRequest['mediaType'] },
  force: boolean,
  region?: NormRect,
): Promise<PageImageTranslation> {
  const { source, target, style } = translation_settings();
  const req: PageImageRequest = {
    documentId,
    page,
    imageBase64: image.base64,
    mediaType: image.mediaType,
    sourceLanguage: source,
    targetLanguage: target,
    style,
    forceRefresh: force,
  };
  if (region) req.region = region;
  return CommandApi.translatePageImage(req);
}

/**
 * Streams the translation of a passage with the reader's languages and style; a quality is sent
 * only when one is asked for (null included: the settings' own).
 */
export function translate_text(
  documentId: string,
  page: number,
  context: PassageContext,
  options: { force: boolean; quality?: 'fast' | 'best' | null },
  handlers: StreamHandlers,
): Promise<void> {
  const { source, target, style } = translation_settings();
  const req: TranslateRequest = {
    documentId,
    page,
    sourceLanguage: source,
    targetLanguage: target,
    style,
    context,
    forceRefresh: options.force,
  };
  if (options.quality !== undefined) req.qualityOverride = options.quality;
  return stream_command('translate_text', req, handlers);
}
