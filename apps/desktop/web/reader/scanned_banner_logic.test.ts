import { describe, expect, it } from 'vitest';
import type { OcrEntry } from '../stores/ocr_store';
import type { PageTranslation } from '../stores/page_translation_store';
import { scannedBannerButtons, scannedBannerMessage, type ScannedBannerInput } from './scanned_banner_logic';

const unsupported = {
  kind: 'unsupported',
  message: 'Text recognition on this computer can\u2019t read Urdu yet. Use \u201cTranslate page\u201d to read this page with AI instead.',
  retryable: false,
};

function input(entry: Partial<OcrEntry> | undefined, extra: Partial<ScannedBannerInput> = {}): ScannedBannerInput {
  return {
    page: 7,
    entry: entry ? ({ status: 'done', ...entry } as OcrEntry) : undefined,
    readByAi: false,
    translation: undefined,
    autoTranslate: false,
    ...extra,
  };
}

// The message table, first row that applies.
describe('scannedBannerMessage', () => {
  it.each([
    ['queued', input({ status: 'queued' }), 'Page 7 is a scanned image. Recognizing its text on this device…'],
    ['working', input({ status: 'working', reading: 'failed' }), 'Page 7 is a scanned image. Recognizing its text on this device…'],
    ['done, AI reading', input({ reading: 'working' }, { readByAi: true }), "Page 7 is a scanned image that this device can't read well. The AI is reading its text…"],
    ['done, read by the AI', input({}, { readByAi: true }), 'Page 7 is a scanned image. The AI read its text, so you can tap or click words and select text.'],
    ['done, AI reading failed', input({ reading: 'failed' }), "Page 7 is a scanned image that this device can't read well, and the AI couldn't read it right now. Draw a box around text to read it."],
    ['done', input({}), 'Page 7 is a scanned image. Its text was recognized on this device, so you can tap or click words and select text. Recognition can make small mistakes.'],
    ['unsupported with a message', input({ status: 'unsupported', error: unsupported }), `Page 7 is a scanned image. ${unsupported.message}`],
    ['unsupported without one', input({ status: 'unsupported' }), "Page 7 is a scanned image, so its text can't be selected or clicked. Translate it to get text you can look up word by word."],
    ['second failed attempt', input({ status: 'error', failures: 2 }), "Page 7 is a scanned image. Recognizing its text didn't work, so it's trying again…"],
    ['three failures', input({ status: 'error', failures: 3 }), "Page 7 is a scanned image, and its text couldn't be recognized, so words on the page can't be clicked."],
    ['three failures, translating as I read', input({ status: 'error', failures: 3 }, { autoTranslate: true }), "Page 7 is a scanned image, and its text couldn't be recognized, so words on the page can't be clicked. Select or click words in the Page panel instead."],
    ['no entry, translating as I read', input(undefined, { autoTranslate: true }), 'Scanned pages are transcribed and translated as you read. Select or click words in the Page panel.'],
    ['no entry', input(undefined), "Page 7 is a scanned image, so its text can't be selected or clicked. Translate it to get text you can look up word by word."],
  ])('%s', (_label, given, message) => {
    expect(scannedBannerMessage(given)).toBe(message);
  });
});

const result = (status: PageTranslation['status']): PageTranslation => ({
  kind: 'vision',
  status,
  paragraphs: [],
  text: '',
  error: status === 'error' ? { kind: 'offline', message: 'x', retryable: true } : null,
  model: null,
  cached: false,
});

describe('scannedBannerButtons', () => {
  const labels = (given: ScannedBannerInput) =>
    scannedBannerButtons(given).map((b) =>
      b.action === 'translate' ? `${b.label}${b.disabled ? ' (disabled)' : ''}${b.force ? ' (force)' : ''}` : b.label,
    );

  it.each([
    ['recognised, untranslated', input({}), ['Translate page']],
    ['recognised, translated', input({}, { translation: result('done') }), ['Show translation']],
    ['recognised, translating', input({}, { translation: result('working') }), ['Translate page (disabled)']],
    ['recognised, translation failed', input({}, { translation: result('error') }), ['Translate page (force)']],
    ['failed three times', input({ status: 'error', failures: 3 }), ['Try again', 'Translate this page', 'Translate as I read']],
    ['failed three times, auto on', input({ status: 'error', failures: 3 }, { autoTranslate: true }), ['Try again']],
    ['not recognised', input(undefined), ['Translate this page', 'Translate as I read']],
    ['reading the page', input({ status: 'working' }, { translation: result('working') }), ['Reading page… (disabled)', 'Translate as I read']],
    ['transcribed', input({ status: 'unsupported' }, { translation: result('done') }), ['Show transcription', 'Translate as I read']],
    ['auto on, not recognised', input(undefined, { autoTranslate: true }), []],
  ])('%s', (_label, given, expected) => {
    expect(labels(given)).toEqual(expected);
  });
});
