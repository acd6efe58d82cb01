/// <reference types="node" />
// page_paragraphs and detect_language beside PDF.js's own text extraction of the same page. The
// goal: a page of about 1,000 runs well inside one 16 ms frame.

import { fileURLToPath } from 'node:url';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { TextItem } from 'pdfjs-dist/types/src/display/api';
import { bench, describe } from 'vitest';
import { detect_language } from '../text/detect_language';
import { page_paragraphs } from '../text/page_paragraphs';
import type { TextRun } from '../text/text_runs';
import { buildPdf } from './pdf_page';

const standardFontDataUrl = fileURLToPath(
  new URL('../node_modules/pdfjs-dist/standard_fonts/', import.meta.url),
);

const document = await getDocument({
  data: buildPdf([
    { wordsPerLine: 10, linesPerColumn: 50, fontSize: 8, lineHeight: 13 },
    { wordsPerLine: 20, linesPerColumn: 125, fontSize: 4, lineHeight: 5.6 },
  ]),
  standardFontDataUrl,
  verbosity: 0,
}).promise;

async function loadPage(number: number) {
  const page = await document.getPage(number);
  const content = await page.getTextContent();
  const runs: TextRun[] = content.items.filter((item): item is TextItem => 'str' in item);
  const width = page.view[2]!;
  const paragraphs = page_paragraphs(runs, width);
  const withText = runs.filter((r) => r.str.trim()).length;
  console.log(
    `page ${number}: ${runs.length} text items (${withText} with text), ` +
      `${paragraphs.length} paragraphs`,
  );
  return { page, runs, width };
}

const normal = await loadPage(1);
const dense = await loadPage(2);

for (const [label, { page, runs, width }] of [
  ['about 1,000 runs', normal],
  ['about 5,000 runs', dense],
] as const) {
  describe(`page of ${label}`, () => {
    bench('page_paragraphs', () => {
      page_paragraphs(runs, width);
    });
    bench('PDF.js getTextContent (reference)', async () => {
      await page.getTextContent();
    });
  });
}

const SAMPLES = {
  English: 'It was the best of times, it was the worst of times, it was the age of wisdom. ',
  Russian: 'Мы были в городе весь день, и вечером мы пошли домой пешком по старой улице. ',
  Japanese: '東京都庁舎は新宿区西新宿二丁目にある日本国首都の行政機関です。',
};

for (const [language, sentence] of Object.entries(SAMPLES)) {
  const text = sentence.repeat(Math.ceil(20_000 / sentence.length)).slice(0, 20_000);
  describe(`20,000 characters of ${language}`, () => {
    bench('detect_language', () => {
      detect_language(text);
    });
    bench('one pass of /\\p{L}+/gu (reference)', () => {
      text.match(/\p{L}+/gu);
    });
  });
}
