// The screen of the open book: runs the document's life in the reader, lays the pages out in a
// continuous scroll or one at a time, keeps the store's page and position in step with the scroll
// (and the scroll with navigation), mounts pages only near the visible area, keeps the text still
// when something appears above it, and closes floating items when the reader scrolls away.
//
// Invariants: scroll events of a newly opened book are ignored until the view has scrolled to the
// saved position (the restored marker), so they cannot overwrite it; the page-size measurement and
// the opening both stop once their document is closed or replaced.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { DocumentsStore } from '../stores/documents';
import { SettingsStore } from '../stores/settings';
import { useStore } from '../stores/create_store';
import { PageTranslationStore } from '../stores/page_translation_store';
import { isActive, TutorStore } from '../stores/tutor';
import { setReaderPort, onReaderCommand } from '../stores/reader_port';
import {
  fitScale,
  ReaderStore,
  ZOOM_STEP,
  type Size,
} from '../stores/reader_store';
import { openDocument } from './document_opening';
import { LanguageBanner } from './LanguageBanner';
import {
  closeStep,
  computeLayout,
  DEFAULT_PAGE_SPACING,
  INITIAL_VIEWPORT,
  mergeSizes,
  PAGE_MARGIN,
  positionAt,
  positionMoved,
  renderWindow,
  rotatedSizes,
  scrollOffsetFor,
  slotLeft,
} from './layout';
import { PageView } from './PageView';
import { ReaderOverlays } from './ReaderOverlays';
import { startPositionSaving } from './position_saver';
import { ScannedBanner } from './ScannedBanner';
import { SearchBar } from './SearchBar';
import './hidden_frames_install';
import './reader.css';

/** The reader of the current document; nothing while no document is current. */
export function ReaderView() {
  const current = useStore(DocumentsStore, (s) => s.current);
  if (!current) return null;
  return <ReaderScreen />;
}

function ReaderScreen() {
  const current = useStore(DocumentsStore, (s) => s.current)!;
  const id = current.document.id;
  const spacing = useStore(SettingsStore, (s) => s.settings?.reading.pageSpacing ?? DEFAULT_PAGE_SPACING);
  const autoTranslate = useStore(
    SettingsStore,
    (s) => s.settings?.translation.autoTranslateScannedPages ?? false,
  );

  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const pdf = useStore(ReaderStore, (s) => s.pdf);
  const numPages = useStore(ReaderStore, (s) => s.numPages);
  const page = useStore(ReaderStore, (s) => s.page);
  const zoomMode = useStore(ReaderStore, (s) => s.zoomMode);
  const scale = useStore(ReaderStore, (s) => s.scale);
  const viewMode = useStore(ReaderStore, (s) => s.viewMode);
  const rotation = useStore(ReaderStore, (s) => s.rotation);
  const sourceLanguage = useStore(ReaderStore, (s) => s.sourceLanguage);
  const navigation = useStore(ReaderStore, (s) => s.navigation);
  const searchOpen = useStore(ReaderStore, (s) => s.searchOpen);
  const boxMode = useStore(ReaderStore, (s) => s.boxMode);
  const tutorFollows = useStore(TutorStore, (s) => s.following && isActive(s.status));
  const pageScanned = useStore(ReaderStore, (s) => s.scannedPages[s.page] === true);

  const [sizes, setSizes] = useState<readonly Size[]>([]);
  const [viewport, setViewport] = useState<Size>(INITIAL_VIEWPORT);
  const [offset, setOffset] = useState(0);
  const [openError, setOpenError] = useState<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const restoredFor = useRef<string | null>(null);
  const lastStep = useRef(0);
  const screenTop = useRef<number | null>(null);
  // The offset the view last scrolled itself to (restoring, navigation) while the reader has not
  // scrolled since; null once they have.
  const placedAt = useRef<number | null>(null);

  // The document's life: opening, position saving, closing. Only a change of document starts a
  // new opening.
  useEffect(() => {
    setOpenError(null);
    setSizes([]);
    restoredFor.current = null;
    const cancel = openDocument(DocumentsStore.get().current!, {
      loaded: (_pdf, assumed) => setSizes(assumed),
      // The real page sizes, while the first pages are already shown.
      measured: (first, measured) => setSizes((known) => mergeSizes(known, first, measured)),
      failed: (message) => setOpenError(message),
    });
    const saving = startPositionSaving(id);
    return () => {
      saving.stop();
      cancel();
    };
  }, [id]);

  // The scroll area's size.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const measure = () => {
      const next = { width: element.clientWidth, height: element.clientHeight };
      setViewport((known) =>
        known.width === next.width && known.height === next.height ? known : next,
      );
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [openError]);

  const ready = pdf !== null && sizes.length === numPages && numPages > 0;
  const layout = useMemo(
    () => computeLayout(rotatedSizes(sizes, rotation), scale, spacing),
    [sizes, rotation, scale, spacing],
  );

  // Zoom follows the window.
  useEffect(() => {
    if (!ready || zoomMode === 'custom') return;
    const size = sizes[page - 1] ?? sizes[0];
    if (!size) return;
    const fitted = fitScale(zoomMode, size, rotation, viewport);
    if (fitted !== null && Math.abs(fitted - scale) > 0.001) ReaderStore.get().set({ scale: fitted });
  }, [ready, zoomMode, viewport, sizes, rotation, page, scale]);

  const scrollToPosition = useCallback(
    (target: number, fraction: number) => {
      const element = scrollRef.current;
      if (!element) return;
      // Rounded up: a web view that keeps whole pixels must not land on the page before.
      element.scrollTop = Math.ceil(scrollOffsetFor(viewMode, layout, target, fraction));
      placedAt.current = element.scrollTop;
      setOffset(element.scrollTop);
    },
    [layout, viewMode],
  );

  // Layout shift: when something appears or vanishes above the scroll area, the page content
  // stays where it was on screen. Before restoring, which sets the offset outright. A position
  // the view has just restored or jumped to, and the reader has not scrolled from, stays the
  // position: it is shown again at the top of the moved area (the offset is the pages', not the
  // screen's), so a banner that comes with opening neither hides the top of the page nor moves
  // the saved position on every opening.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const top = element.getBoundingClientRect().top;
    const before = screenTop.current;
    screenTop.current = top;
    if (before === null || Math.abs(top - before) < 2) return;
    if (placedAt.current !== null) {
      element.scrollTop = placedAt.current;
    } else {
      element.scrollTop += top - before;
    }
  });

  // Restoring: a new layout, layout mode or document scrolls back to the store's position.
  useLayoutEffect(() => {
    if (!ready) return;
    const state = ReaderStore.get();
    scrollToPosition(state.page, state.fraction);
    restoredFor.current = state.documentId;
  }, [ready, layout, viewMode, documentId, scrollToPosition]);

  // Navigation: every jump scrolls, even to the page already shown.
  useLayoutEffect(() => {
    if (!ready || !navigation) return;
    scrollToPosition(navigation.page, navigation.fraction);
    // Only a new jump scrolls; layout changes are the restoring effect's.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a layout change must not repeat the jump
  }, [navigation]);

  const onScroll = () => {
    const element = scrollRef.current;
    if (!element) return;
    const at = element.scrollTop;
    setOffset(at);
    const step = closeStep(at);
    if (step !== lastStep.current) {
      lastStep.current = step;
      const state = ReaderStore.get();
      if (state.selection || state.word || state.popover) {
        state.set({ selection: null, word: null, popover: null });
      }
    }
    const state = ReaderStore.get();
    if (!ready || restoredFor.current !== state.documentId) return;
    // The view's own scroll to a position is not the reader moving.
    if (placedAt.current !== null) {
      if (Math.abs(at - placedAt.current) <= 1) return;
      placedAt.current = null;
    }
    const position = positionAt(state.viewMode, layout, at, state.page);
    if (positionMoved(state, position)) state.set(position);
  };

  // Scanned pages are translated as they are reached when the reader asked for it.
  useEffect(() => {
    if (ready && pageScanned && autoTranslate) {
      void PageTranslationStore.get().translate(page, { auto: true });
    }
  }, [ready, pageScanned, autoTranslate, page]);

  // The window's shortcuts and stores reach the reader through its port and its commands.
  useEffect(() => {
    const removePort = setReaderPort({
      documentId: () => ReaderStore.get().documentId,
      page: () => (ReaderStore.get().pdf ? ReaderStore.get().page : null),
      pdfLoaded: () => ReaderStore.get().pdf !== null,
      selection: () => {
        const selection = ReaderStore.get().selection;
        return selection ? { text: selection.text, page: selection.page } : null;
      },
      clearSelection: () => {
        ReaderStore.get().set({ selection: null });
        window.getSelection()?.removeAllRanges();
      },
      goTo: (target) => ReaderStore.get().goTo(target),
    });
    const removeCommands = onReaderCommand((detail, event) => {
      const reader = ReaderStore.get();
      const loaded = reader.pdf !== null;
      switch (detail.command) {
        case 'search':
          if (!loaded) return;
          if (reader.searchOpen) {
            document.querySelector<HTMLInputElement>('.search-bar input')?.focus();
          } else {
            reader.set({ searchOpen: true });
          }
          break;
        case 'zoom-in':
          reader.zoomBy(ZOOM_STEP);
          break;
        case 'zoom-out':
          reader.zoomBy(1 / ZOOM_STEP);
          break;
        case 'fit-width':
          reader.set({ zoomMode: 'fit-width' });
          break;
        case 'previous-page':
          if (!loaded) return;
          reader.goTo(reader.page - 1);
          break;
        case 'next-page':
          if (!loaded) return;
          reader.goTo(reader.page + 1);
          break;
        case 'toggle-box':
          if (!loaded) return;
          reader.set({ boxMode: !reader.boxMode, selection: null, word: null });
          break;
        case 'go-to':
          if (detail.page === undefined) return;
          reader.goTo(detail.page);
          break;
        case 'escape':
          if (reader.popover || reader.word || reader.selection) {
            reader.set({ popover: null, word: null, selection: null });
          } else if (reader.searchOpen) {
            reader.set({ searchOpen: false });
          } else if (reader.boxMode) {
            reader.set({ boxMode: false });
          } else {
            return;
          }
          break;
        default:
          return;
      }
      event.preventDefault();
    });
    return () => {
      removeCommands();
      removePort();
    };
  }, []);

  const translateScanned = useCallback((target: number) => {
    void PageTranslationStore.get().translate(target);
  }, []);

  if (openError !== null) {
    return (
      <div className="reader reader-error" role="alert">
        <h2>This PDF couldn't be opened</h2>
        <p>{openError}</p>
      </div>
    );
  }

  const rotated = layout.sizes;
  const scrollClasses = ['reader-scroll', viewMode, zoomMode];
  if (boxMode) scrollClasses.push('box-mode');

  const pageView = (number: number) => {
    const size = rotated[number - 1]!;
    return (
      <PageView
        pdf={pdf!}
        pageNumber={number}
        scale={scale}
        rotation={rotation}
        width={size.width * scale}
        height={size.height * scale}
        onTranslateScanned={translateScanned}
      />
    );
  };

  let content;
  if (!ready) {
    content = <div className="reader-loading">Opening…</div>;
  } else if (viewMode === 'continuous') {
    content = (
      <div className="pages" style={{ height: layout.total, minWidth: layout.width }}>
        {renderWindow(layout, offset, viewport.height).map((number) => {
          const size = rotated[number - 1]!;
          return (
            <div
              key={number}
              className="page-slot"
              style={{
                top: layout.tops[number - 1],
                left: slotLeft(viewport.width, size.width * scale),
                width: size.width * scale,
                height: size.height * scale,
              }}
            >
              {pageView(number)}
            </div>
          );
        })}
      </div>
    );
  } else {
    content = (
      <div className="single-stage" style={{ padding: PAGE_MARGIN, minWidth: layout.width }}>
        {pageView(Math.min(Math.max(1, page), numPages))}
      </div>
    );
  }

  return (
    <div className="reader" lang={sourceLanguage ?? undefined}>
      {searchOpen && <SearchBar />}
      <LanguageBanner />
      <ScannedBanner />
      {boxMode && (
        <div className="box-hint" role="status">
          Box select: drag a rectangle around the text {tutorFollows ? 'to show the tutor' : 'you want translated'}, or click a word to
          look it up. Press B or Esc to go back to normal selection.
        </div>
      )}
      <div ref={scrollRef} className={scrollClasses.join(' ')} tabIndex={-1} onScroll={onScroll}>
        {content}
      </div>
      <ReaderOverlays scrollRef={scrollRef} />
      {numPages > 0 && (
        <div className="visually-hidden" aria-live="polite">
          Page {page} of {numPages}
        </div>
      )}
    </div>
  );
}
