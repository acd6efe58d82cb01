// Page images of the open book for the stores that send them (recognition, page translation).
// The reader owns the drawing and installs it here; a test installs its own.

import type { ReaderStore } from './reader_store';

export type ReaderPdf = NonNullable<ReturnType<typeof ReaderStore.get>['pdf']>;

export interface DrawnPageImage {
  base64: string;
  mediaType: 'image/jpeg' | 'image/png';
  width: number;
  height: number;
}

/** Draws a page turned by `rotation`, its longest side `longestSide` pixels (else the default). */
export type PageImageSource = (
  pdf: ReaderPdf,
  page: number,
  rotation?: number,
  longestSide?: number,
) => Promise<DrawnPageImage>;

let source: PageImageSource = () => Promise.reject(new Error('page images are not available'));

export function providePageImages(draw: PageImageSource): void {
  source = draw;
}

export function draw_page_image(
  pdf: ReaderPdf,
  page: number,
  rotation?: number,
  longestSide?: number,
): Promise<DrawnPageImage> {
  return source(pdf, page, rotation, longestSide);
}
