/// <reference types="node" />
// The long books of the reader's benchmarks: pages of 36 lines of eleven words drawn from a small
// vocabulary, each line ending in its page and line number ("17.3"), under a "Page N" heading.

import { buildPdf, type PdfPage } from '../e2e/reader_pdfs';

export const BOOK_WORDS =
  'the reader turns each page slowly while light falls across old paper and every line carries a voice from far away into this quiet room where nothing else moves tonight'.split(' ');

export function longBook(pages: number, words: readonly string[] = BOOK_WORDS): Uint8Array {
  const built: PdfPage[] = [];
  for (let p = 0; p < pages; p++) {
    const lines = [];
    for (let l = 0; l < 36; l++) {
      const line = [];
      for (let w = 0; w < 11; w++) line.push(words[(p * 131 + l * 17 + w * 7) % words.length]!);
      lines.push({ x: 72, y: 720 - l * 18, size: 11, text: `${line.join(' ')} ${p + 1}.${l + 1}` });
    }
    built.push({ lines: [{ x: 72, y: 750, size: 14, text: `Page ${p + 1}` }, ...lines] });
  }
  return buildPdf(built);
}
