// PDF.js's own viewer component with its default options, showing book.pdf at the zoom PDF.js's
// viewer opens books at ("auto": in this window about as wide as the reader draws a page).
// Posts "drawn" once page 1 is drawn, "error …" if it cannot be.
const post = (message) => window.webkit.messageHandlers.ipc.postMessage(message);

try {
  const pdfjsLib = await import('./pdfjs/build/pdf.min.mjs');
  // The viewer module reads the library from here as it loads.
  globalThis.pdfjsLib = pdfjsLib;
  const { EventBus, PDFLinkService, PDFViewer } = await import('./pdfjs/web/pdf_viewer.mjs');
  pdfjsLib.GlobalWorkerOptions.workerSrc = './pdfjs/build/pdf.worker.min.mjs';

  const container = document.getElementById('viewerContainer');
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const viewer = new PDFViewer({ container, eventBus, linkService });
  linkService.setViewer(viewer);
  eventBus.on('pagesinit', () => {
    viewer.currentScaleValue = 'auto';
  });
  eventBus.on('pagerendered', ({ pageNumber, error }) => {
    if (pageNumber === 1) post(error ? `error ${error}` : 'drawn');
  });

  const data = new Uint8Array(await (await fetch('book.pdf')).arrayBuffer());
  // The document options the reader opens every book with.
  const doc = await pdfjsLib.getDocument({
    data,
    cMapUrl: 'pdfjs/cmaps/',
    cMapPacked: true,
    standardFontDataUrl: 'pdfjs/standard_fonts/',
    isEvalSupported: false,
  }).promise;
  viewer.setDocument(doc);
  linkService.setDocument(doc);
} catch (error) {
  post(`error ${error}`);
}
