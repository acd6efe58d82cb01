// The page of the text-layer bench (text_layer_bench.ts): one PDF page's text content and operator
// list are fetched once; then each run builds a text layer from them, either PDF.js's own or the
// reader's (the words placed from the operator list, the spans built with them), and forces the
// layout, so the time covers everything until the layer can be drawn.

import { getDocument, TextLayer, type PDFPageProxy, type PageViewport } from 'pdfjs-dist';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import { PDF_DATA_OPTIONS } from '../reader/pdf_setup';
import { buildTextLayer } from '../reader/text_layer_words';
import { drawnGlyphs, placeWords, type FontFacts, type ItemLike, type OperatorListLike } from '../reader/word_geometry';
import '../reader/reader.css';

let page: PDFPageProxy;
let content: TextContent;
let opList: OperatorListLike;
let viewport: PageViewport;

async function setup(bytes: number[], pageNumber: number, scale: number): Promise<number> {
  const doc = await getDocument({ data: new Uint8Array(bytes), ...PDF_DATA_OPTIONS }).promise;
  page = await doc.getPage(pageNumber);
  viewport = page.getViewport({ scale });
  // Drawn once, as the reader does before its text layer: the fonts are then known.
  const canvas = document.createElement('canvas');
  canvas.width = viewport.width;
  canvas.height = viewport.height;
  await page.render({ canvasContext: canvas.getContext('2d')!, viewport }).promise;
  content = await page.getTextContent();
  opList = await page.getOperatorList({ annotationMode: 0 });
  return content.items.length;
}

function box(): HTMLElement {
  document.body.replaceChildren();
  const holder = document.createElement('div');
  holder.className = 'page';
  holder.style.cssText = `position:relative;width:${viewport.width}px;height:${viewport.height}px;--scale-factor:${viewport.scale};--total-scale-factor:${viewport.scale}`;
  const layer = document.createElement('div');
  layer.className = 'textLayer';
  holder.append(layer);
  document.body.append(holder);
  return layer;
}

async function build(side: 'stock' | 'ours'): Promise<{ ms: number; spans: number }> {
  const container = box();
  const start = performance.now();
  if (side === 'stock') {
    await new TextLayer({ textContentSource: content, container, viewport }).render();
  } else {
    const font = (name: string) =>
      page.commonObjs.has(name) ? (page.commonObjs.get(name) as FontFacts) : undefined;
    const items = content.items.filter((item): item is ItemLike & (typeof content.items)[number] => 'str' in item);
    const words = placeWords(items, drawnGlyphs(opList, font));
    buildTextLayer(container, content, words, viewport);
  }
  // The layout the layer needs before it can be drawn or hit.
  container.getBoundingClientRect();
  container.lastElementChild?.getBoundingClientRect();
  return { ms: performance.now() - start, spans: container.querySelectorAll('span').length };
}

Object.assign(window, { benchSetup: setup, benchBuild: build });
