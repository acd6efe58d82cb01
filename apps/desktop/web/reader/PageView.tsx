// One page of the open book: the canvas, the PDF text layer (selection and word clicks), the
// recognition layer over scanned pages, the link overlays and the scanned-page badge.
//
// Invariants: one drawing runs at a time; a change of document, page, scale or rotation (or
// unmounting) cancels the running one, its render task and its text layer, and a cancelled drawing
// drops its results and releases its canvas. The previous canvas stays until the new one is
// ready, so zooming does not blank the page. Every canvas is released (0 × 0) once not shown.

import {
  memo,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
} from 'react';
import type { PDFPageProxy, RenderTask } from 'pdfjs-dist';
import { client_log } from '../api/invoke';
import { openUrl } from '../api/plugins';
import { useStore } from '../stores/create_store';
import { OcrStore } from '../stores/ocr_store';
import { usable_page_text } from '../stores/page_text';
import { ReaderStore } from '../stores/reader_store';
import { Icon } from '../ui/icons';
import { link_target_page, type PdfDocument } from './pdf';
import {
  canvasOutputFactor,
  errorText,
  isCancellation,
  linkAction,
  linkHref,
  linkRecords,
  OCR_FONT_FAMILY,
  ocrLayer,
  pendingLink,
  scannedBadge,
  SLOW_RECOGNITION_MS,
  type LinkRecord,
} from './page_view_logic';
import { PAGE_CANVAS_OPTIONS, release_canvas } from './page_images';
import { linkAtPoint } from './selection';
import { buildTextLayer } from './text_layer_words';
import { page_words } from './word_geometry';

export interface PageViewProps {
  pdf: PdfDocument;
  pageNumber: number;
  scale: number;
  /** The view rotation: 0, 90, 180 or 270. */
  rotation: number;
  /** CSS pixels of the page box at the scale, already swapped for a quarter turn. */
  width: number;
  height: number;
  onTranslateScanned: (page: number) => void;
}

let measuringContext: CanvasRenderingContext2D | null | undefined;

/** Width of a text at a size in the recognition layer's font, on one canvas shared by all pages. */
function measureText(text: string, fontSize: number): number {
  if (measuringContext === undefined) {
    measuringContext = document.createElement('canvas').getContext('2d');
  }
  if (!measuringContext) return 0;
  measuringContext.font = `${fontSize}px ${OCR_FONT_FAMILY}`;
  return measuringContext.measureText(text).width;
}

function PageViewComponent(props: PageViewProps) {
  const { pdf, pageNumber, scale, rotation, width, height, onTranslateScanned } = props;
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasHolderRef = useRef<HTMLDivElement>(null);
  const textLayerRef = useRef<HTMLDivElement>(null);
  const ocrLayerRef = useRef<HTMLDivElement>(null);
  const pageRef = useRef<PDFPageProxy | null>(null);
  const [drawn, setDrawn] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [links, setLinks] = useState<LinkRecord[]>([]);
  const [slow, setSlow] = useState(false);

  const scanned = useStore(ReaderStore, (s) => s.scannedPages[pageNumber] === true);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const entry = useStore(OcrStore, (s) => s.pages[pageNumber]);

  // A text layer laid out for another scale or rotation is never shown restyled: it goes before
  // the new inputs are painted and comes back rebuilt with the new drawing.
  useLayoutEffect(() => {
    textLayerRef.current?.replaceChildren();
  }, [pdf, pageNumber, scale, rotation]);

  // Drawing: canvas, then text layer, then links.
  useEffect(() => {
    let cancelled = false;
    let renderTask: RenderTask | null = null;

    usable_page_text(pdf, pageNumber).then(
      (text) => {
        if (ReaderStore.get().pdf === pdf) ReaderStore.get().markPage(pageNumber, !text.hasText);
      },
      () => undefined,
    );

    // A drawing is stale once cancelled, or once its document was closed under it (the engine
    // then fails every pending task, which is no page error).
    const stale = () => cancelled || ReaderStore.get().pdf !== pdf;
    const fail = (message: string, log: string) => {
      setError(message);
      client_log('error', log);
    };

    const draw = async () => {
      let page: PDFPageProxy;
      try {
        page = await pdf.getPage(pageNumber);
      } catch (e) {
        if (stale()) return;
        const text = errorText(e);
        fail(text, `page ${pageNumber} failed: ${text}`);
        return;
      }
      if (cancelled) return;
      pageRef.current = page;
      // The operator list is read while the canvas draws.
      const wordsPending = usable_page_text(pdf, pageNumber)
        .then((text) => page_words(page, text.content))
        .catch(() => null);
      const viewport = page.getViewport({ scale, rotation: (page.rotate + rotation) % 360 });
      const k = canvasOutputFactor(window.devicePixelRatio, viewport.width, viewport.height);
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width * k);
      canvas.height = Math.floor(viewport.height * k);
      canvas.style.width = '100%';
      canvas.style.height = '100%';
      const context = canvas.getContext('2d', { ...PAGE_CANVAS_OPTIONS, alpha: false });
      if (!context) {
        release_canvas(canvas);
        return;
      }
      try {
        renderTask = page.render({
          canvasContext: context,
          viewport,
          ...(k !== 1 ? { transform: [k, 0, 0, k, 0, 0] } : {}),
        });
        await renderTask.promise;
      } catch (e) {
        const size = `${canvas.width}x${canvas.height}`;
        release_canvas(canvas);
        if (stale() || isCancellation(e)) return;
        const text = errorText(e);
        fail(text, `page ${pageNumber} render failed (${size}px): ${text}`);
        return;
      }
      const holder = canvasHolderRef.current;
      if (cancelled || !holder || !boxRef.current?.isConnected) {
        release_canvas(canvas);
        return;
      }
      for (const old of holder.querySelectorAll('canvas')) release_canvas(old);
      holder.replaceChildren(canvas);
      setDrawn(true);
      setError(null);

      // The text layer; without it the page has no selectable text and no links.
      const container = textLayerRef.current;
      if (!container) return;
      try {
        const text = await usable_page_text(pdf, pageNumber);
        // Where the page draws each word; without it the layer keeps PDF.js's own layout.
        const words = await wordsPending;
        if (cancelled) return;
        buildTextLayer(container, text.content, words, viewport);
      } catch {
        return;
      }
      if (cancelled) return;

      try {
        const annotations = await page.getAnnotations({ intent: 'display' });
        if (cancelled) return;
        setLinks(linkRecords(annotations, viewport));
      } catch (e) {
        if (stale()) return;
        const text = errorText(e);
        fail(text, `page ${pageNumber} failed: ${text}`);
      }
    };
    void draw();

    return () => {
      cancelled = true;
      renderTask?.cancel();
    };
  }, [pdf, pageNumber, scale, rotation]);

  // On unmount the page's canvas goes with it, and the engine may drop what it kept to draw it.
  useEffect(() => {
    const holder = canvasHolderRef.current;
    return () => {
      for (const canvas of holder?.querySelectorAll('canvas') ?? []) release_canvas(canvas);
      pageRef.current?.cleanup();
    };
  }, []);

  // A scanned page is recognised: on being marked, and again for a new page or language.
  useEffect(() => {
    if (scanned) OcrStore.get().ensure(pageNumber);
  }, [scanned, pageNumber, language]);

  const status = entry?.status;
  useEffect(() => {
    setSlow(false);
    if (status !== 'working') return;
    const timer = setTimeout(() => setSlow(true), SLOW_RECOGNITION_MS);
    return () => clearTimeout(timer);
  }, [status]);

  // The recognition layer: transparent words over a scanned page, rebuilt whole.
  useEffect(() => {
    const layer = ocrLayerRef.current;
    if (!layer) return;
    layer.replaceChildren();
    for (const line of ocrLayer(entry, rotation, width, height, measureText)) {
      for (const word of line) {
        const span = document.createElement('span');
        span.textContent = word.text;
        span.dir = 'auto';
        if (language) span.lang = language;
        Object.assign(span.style, {
          left: `${word.left}px`,
          top: `${word.top}px`,
          height: `${word.height}px`,
          lineHeight: `${word.height}px`,
          fontSize: `${word.fontSize}px`,
          fontFamily: OCR_FONT_FAMILY,
          transform: word.scaleX !== 1 ? `scaleX(${word.scaleX})` : '',
        });
        layer.append(span);
      }
      layer.append(document.createElement('br'));
    }
  }, [entry, width, height, rotation, language]);

  const activate = (event: MouseEvent<HTMLAnchorElement>, link: LinkRecord) => {
    // The web view itself never follows a link in the page.
    event.preventDefault();
    const action = linkAction(link);
    if (action.kind === 'open') {
      openUrl(action.url).catch(() => undefined);
    } else if (action.kind === 'go-to') {
      const gesture = ReaderStore.get().sameGesture();
      void link_target_page(pdf, action.dest).then((page) => {
        if (page !== null && ReaderStore.get().pdf === pdf && gesture()) ReaderStore.get().goTo(page);
      });
    }
  };

  // A link opens on a plain single click, once: the click waits out the double-click time, and a
  // second press makes it a double-click, which selects the link's word like any other. Any press
  // on the pages meanwhile wins over the click.
  const waitingLink = useRef(pendingLink());
  useEffect(() => () => waitingLink.current.cancel(), []);
  const pressLink = (event: MouseEvent<HTMLDivElement>) => {
    if (event.detail > 1) waitingLink.current.cancel();
  };
  const clickLink = (event: MouseEvent<HTMLDivElement>) => {
    waitingLink.current.cancel();
    const link = linkAtPoint(event.clientX, event.clientY, event.currentTarget);
    if (!link || event.detail !== 1 || !(window.getSelection()?.isCollapsed ?? true)) return;
    const gesture = ReaderStore.get().sameGesture();
    waitingLink.current.click(() => {
      if (gesture()) link.click();
    }, event.timeStamp);
  };
  // The links let the pointer through to the text: their hover tint, cursor and title (the web
  // view shows the title of the element under the pointer, here the page) come from here.
  const hoverLink = (event: MouseEvent<HTMLDivElement>) => {
    const page = event.currentTarget;
    const link = event.type === 'mouseleave' ? null : linkAtPoint(event.clientX, event.clientY, page);
    for (const a of page.querySelectorAll('.page-link')) a.classList.toggle('hover', a === link);
    page.classList.toggle('over-link', link !== null);
    if (link && page.title !== link.title) page.title = link.title;
    else if (!link && page.hasAttribute('title')) page.removeAttribute('title');
  };

  const badge = scannedBadge(scanned, entry, slow);
  const boxStyle = { width, height, '--scale-factor': scale } as CSSProperties;

  return (
    <div
      ref={boxRef}
      className="page"
      data-page={pageNumber}
      role="region"
      aria-label={`Page ${pageNumber}`}
      style={boxStyle}
      onMouseDown={pressLink}
      onClick={clickLink}
      onMouseMove={hoverLink}
      onMouseLeave={hoverLink}
    >
      <div ref={canvasHolderRef} className="page-canvas" />
      {!drawn && error === null && <div className="page-placeholder">{pageNumber}</div>}
      {error !== null && (
        <div className="page-error" role="alert">
          <strong>Page {pageNumber} couldn't be drawn</strong>
          <span>{error}</span>
        </div>
      )}
      <div ref={textLayerRef} className="textLayer" />
      <div ref={ocrLayerRef} className="textLayer ocrLayer" />
      {links.map((link, i) => (
        <a
          key={i}
          className="page-link"
          href={linkHref(link)}
          title={link.url ?? 'Go to linked page'}
          style={{ left: link.left, top: link.top, width: link.width, height: link.height }}
          onClick={(event) => activate(event, link)}
        />
      ))}
      {badge && (
        <div className="scanned-badge">
          {badge.kind === 'status' ? (
            <span className="scanned-badge-status" role="status">
              <Icon name="scan" size={15} />
              {badge.text}
            </span>
          ) : (
            <button
              type="button"
              className="scanned-badge-button"
              onClick={() => onTranslateScanned(pageNumber)}
            >
              <Icon name="scan" size={15} />
              {badge.text}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export const PageView = memo(PageViewComponent);
