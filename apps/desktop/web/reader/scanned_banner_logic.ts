// What the scanned-page banner says and offers for the current page: the first message of the
// table that applies, and the buttons that go with the page's recognition and translation state.

import { OCR_ATTEMPTS, type OcrEntry } from '../stores/ocr_store';
import type { PageTranslation } from '../stores/page_translation_store';

export interface ScannedBannerInput {
  page: number;
  entry: OcrEntry | undefined;
  readByAi: boolean;
  translation: PageTranslation | undefined;
  autoTranslate: boolean;
}

export type BannerButton =
  | { action: 'translate'; label: string; disabled: boolean; force: boolean; primary: boolean }
  | { action: 'retry'; label: string }
  | { action: 'translate-as-i-read'; label: string; title: string };

export function scannedBannerMessage(input: ScannedBannerInput): string {
  const { page, entry, readByAi, autoTranslate } = input;
  const status = entry?.status;
  const failures = entry?.failures ?? 0;
  if (status === 'queued' || status === 'working') {
    return `Page ${page} is a scanned image. Recognizing its text on this device…`;
  }
  if (status === 'done') {
    if (entry!.reading === 'queued' || entry!.reading === 'working') {
      return `Page ${page} is a scanned image that this device can't read well. The AI is reading its text…`;
    }
    if (readByAi) {
      return `Page ${page} is a scanned image. The AI read its text, so you can tap or click words and select text.`;
    }
    if (entry!.reading === 'failed') {
      return `Page ${page} is a scanned image that this device can't read well, and the AI couldn't read it right now. Draw a box around text to read it.`;
    }
    return `Page ${page} is a scanned image. Its text was recognized on this device, so you can tap or click words and select text. Recognition can make small mistakes.`;
  }
  if (status === 'unsupported' && entry!.error?.message) {
    return `Page ${page} is a scanned image. ${entry!.error.message}`;
  }
  if (status === 'error' && failures < OCR_ATTEMPTS) {
    return `Page ${page} is a scanned image. Recognizing its text didn't work, so it's trying again…`;
  }
  if (status === 'error') {
    return (
      `Page ${page} is a scanned image, and its text couldn't be recognized, so words on the page can't be clicked.` +
      (autoTranslate ? ' Select or click words in the Page panel instead.' : '')
    );
  }
  if (autoTranslate) {
    return 'Scanned pages are transcribed and translated as you read. Select or click words in the Page panel.';
  }
  return `Page ${page} is a scanned image, so its text can't be selected or clicked. Translate it to get text you can look up word by word.`;
}

/** The buttons after the message; "Dismiss" always follows them. */
export function scannedBannerButtons(input: ScannedBannerInput): BannerButton[] {
  const { entry, translation, autoTranslate } = input;
  const status = entry?.status;
  const working = translation?.status === 'working';
  const done = translation?.status === 'done';
  const force = translation?.status === 'error';
  const buttons: BannerButton[] = [];
  if (status === 'done') {
    buttons.push({
      action: 'translate',
      label: done ? 'Show translation' : 'Translate page',
      disabled: working,
      force,
      primary: false,
    });
  }
  if (status === 'error' && (entry?.failures ?? 0) >= OCR_ATTEMPTS) {
    buttons.push({ action: 'retry', label: 'Try again' });
  }
  if (!autoTranslate && status !== 'done') {
    buttons.push({
      action: 'translate',
      label: done ? 'Show transcription' : working ? 'Reading page…' : 'Translate this page',
      disabled: working,
      force,
      primary: true,
    });
    buttons.push({
      action: 'translate-as-i-read',
      label: 'Translate as I read',
      title: 'Each scanned page you reach is sent to the AI once, then saved',
    });
  }
  return buttons;
}
