// Where PDF.js finds its worker and data files in the built front end. The worker is its own file
// (the page policy allows workers from the app origin only), and the character maps and standard
// fonts are fetched from the app origin.

import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

GlobalWorkerOptions.workerSrc = workerUrl;

/** Document options every PDF.js load uses. */
export const PDF_DATA_OPTIONS = {
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  isEvalSupported: false,
} as const;
