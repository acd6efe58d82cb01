// Every image of a page that leaves the front end: drawn off screen at a size chosen for its
// receiver (recognition, AI translation, the library's thumbnail), encoded as JPEG.
//
// Invariants: every canvas made here is released (sized 0 × 0, freeing its pixels) as soon as it
// is encoded or its drawing failed; none outlives the call that made it.

import { providePageImages } from '../stores/page_image_source';

export interface PageImage {
  base64: string;
  mediaType: 'image/jpeg';
  width: number;
  height: number;
}

export interface RegionImage {
  base64: string;
  mediaType: 'image/jpeg';
}

/** A part of the page as displayed, in fractions of its width and height. */
export interface PageRegion {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Viewport {
  width: number;
  height: number;
}

/** What the images need of a page of the PDF engine. */
export interface ImagePage {
  rotate: number;
  getViewport(params: { scale: number; rotation?: number }): Viewport;
  render(params: {
    canvasContext: CanvasRenderingContext2D;
    viewport: Viewport;
    transform?: number[];
  }): { promise: Promise<unknown> };
}

export interface ImageDocument {
  getPage(pageNumber: number): Promise<ImagePage>;
}

export const PAGE_IMAGE_SIDE = 1568;
export const THUMBNAIL_WIDTH = 220;
const PAGE_SCALE_LIMIT = 4;
const REGION_SCALE_LIMIT = 8;
const PAGE_QUALITY = 0.85;
const REGION_QUALITY = 0.9;
const THUMBNAIL_QUALITY = 0.75;

export const CANVAS_UNAVAILABLE = 'Canvas unavailable';

let createCanvas = (): HTMLCanvasElement => document.createElement('canvas');

/** Where canvases come from; tests put their own in place. */
export function setCanvasFactory(factory: () => HTMLCanvasElement): void {
  createCanvas = factory;
}

/** Frees a canvas's pixels at once instead of waiting for collection. */
export function release_canvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

function combinedRotation(page: ImagePage, viewRotation: number): number {
  return (((page.rotate + viewRotation) % 360) + 360) % 360;
}

async function renderInto(
  page: ImagePage,
  canvas: HTMLCanvasElement,
  context: CanvasRenderingContext2D,
  viewport: Viewport,
  transform?: number[],
): Promise<void> {
  try {
    await page.render(
      transform ? { canvasContext: context, viewport, transform } : { canvasContext: context, viewport },
    ).promise;
  } catch (error) {
    release_canvas(canvas);
    throw error;
  }
}

/**
 * Context options of every canvas a page is drawn on: drawn on the CPU, as PDF.js draws its own.
 * A GPU-backed canvas keeps a texture and a GL context's caches in the web process, and where
 * WebKit composites with a software GL they cost ~10 MB more for the open book.
 */
export const PAGE_CANVAS_OPTIONS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

function whiteCanvas(width: number, height: number) {
  const canvas = createCanvas();
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', PAGE_CANVAS_OPTIONS);
  if (!context) {
    release_canvas(canvas);
    throw new Error(CANVAS_UNAVAILABLE);
  }
  context.fillStyle = '#fff';
  context.fillRect(0, 0, width, height);
  return { canvas, context };
}

/** The page drawn at `scale` on a white canvas. */
export async function render_page_canvas(
  page: ImagePage,
  scale: number,
  viewRotation = 0,
): Promise<HTMLCanvasElement> {
  const viewport = page.getViewport({ scale, rotation: combinedRotation(page, viewRotation) });
  const { canvas, context } = whiteCanvas(Math.ceil(viewport.width), Math.ceil(viewport.height));
  await renderInto(page, canvas, context, viewport);
  return canvas;
}

/** The canvas as JPEG base64; the canvas is released in every case. */
export function encode_canvas_jpeg(canvas: HTMLCanvasElement, quality: number): string {
  const { width, height } = canvas;
  let url = '';
  try {
    url = canvas.toDataURL('image/jpeg', quality);
  } finally {
    release_canvas(canvas);
  }
  const comma = url.indexOf(',');
  const base64 = url.startsWith('data:image/jpeg') && comma >= 0 ? url.slice(comma + 1) : '';
  if (!base64) {
    throw new Error(
      `The page image came out empty (${width}x${height}px): the viewer is short of memory`,
    );
  }
  return base64;
}

/** The page as a JPEG whose longest side is `longestSide` pixels (at most 4× the page size). */
export async function page_image(
  doc: ImageDocument,
  pageNumber: number,
  viewRotation = 0,
  longestSide = PAGE_IMAGE_SIDE,
): Promise<PageImage> {
  const page = await doc.getPage(pageNumber);
  const unit = page.getViewport({ scale: 1, rotation: combinedRotation(page, viewRotation) });
  const scale = Math.min(PAGE_SCALE_LIMIT, longestSide / Math.max(unit.width, unit.height));
  const canvas = await render_page_canvas(page, scale, viewRotation);
  const { width, height } = canvas;
  const base64 = encode_canvas_jpeg(canvas, PAGE_QUALITY);
  return { base64, mediaType: 'image/jpeg', width, height };
}

// The stores that send page images (recognition, page translation) draw them here.
providePageImages(page_image);

/**
 * A part of the page, given in fractions of the page as displayed, drawn magnified (up to 8×)
 * until its longest side reaches `longestSide` pixels.
 */
export async function region_image(
  doc: ImageDocument,
  pageNumber: number,
  region: PageRegion,
  viewRotation = 0,
  longestSide = PAGE_IMAGE_SIDE,
): Promise<RegionImage> {
  const page = await doc.getPage(pageNumber);
  const rotation = combinedRotation(page, viewRotation);
  const unit = page.getViewport({ scale: 1, rotation });
  const longest = Math.max(region.w * unit.width, region.h * unit.height, 1);
  const viewport = page.getViewport({
    scale: Math.min(REGION_SCALE_LIMIT, longestSide / longest),
    rotation,
  });
  const { canvas, context } = whiteCanvas(
    Math.max(1, Math.round(region.w * viewport.width)),
    Math.max(1, Math.round(region.h * viewport.height)),
  );
  await renderInto(page, canvas, context, viewport, [
    1,
    0,
    0,
    1,
    -region.x * viewport.width,
    -region.y * viewport.height,
  ]);
  return { base64: encode_canvas_jpeg(canvas, REGION_QUALITY), mediaType: 'image/jpeg' };
}

/** Page 1, `width` pixels wide, as a JPEG data URL: the book's thumbnail in the library. */
export async function thumbnail_image(
  doc: ImageDocument,
  width = THUMBNAIL_WIDTH,
): Promise<string> {
  const page = await doc.getPage(1);
  const unit = page.getViewport({ scale: 1, rotation: combinedRotation(page, 0) });
  const canvas = await render_page_canvas(page, width / unit.width);
  return `data:image/jpeg;base64,${encode_canvas_jpeg(canvas, THUMBNAIL_QUALITY)}`;
}
