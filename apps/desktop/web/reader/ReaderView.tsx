// The screen of the open book: lays the pages out in a continuous scroll or one at a time and
// mounts pages only near the visible area. Its work runs in hooks named for what they do: the
// book's opening, the viewport and fit zoom, the reading position, the drag selection, the
// translation of scanned pages as they are reached, and the window's commands.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { DocumentsStore } from '../stores/documents';
import { SettingsStore } from '../stores/settings';
import { useStore } from '../stores/create_store';
import { PageTranslationStore } from '../stores/page_translation_store';
import { isActive, TutorStore } from '../stores/tutor';
import { ReaderStore } from '../stores/reader_store';
import { LanguageBanner } from './LanguageBanner';
import { computeLayout, DEFAULT_PAGE_SPACING, PAGE_MARGIN, renderWindow, rotatedSizes, slotLeft } from './layout';
import { PageView } from './PageView';
import { ReaderOverlays } from './ReaderOverlays';
import { ScannedBanner } from './ScannedBanner';
import { SearchBar } from './SearchBar';
import { useBookOpening } from './use_book_opening';
import { useDragSelection } from './use_drag_selection';
import { useReaderCommands } from './use_reader_commands';
import { useReadingPosition } from './use_reading_position';
import { useFitZoom, useViewportSize } from './use_viewport';
import './hidden_frames_install';
import './reader.css';

/** Scanned pages are translated as they are reached when the reader asked for it. */
function useScannedPageTranslation(ready: boolean): void {
  const page = useStore(ReaderStore, (s) => s.page);
  const pageScanned = useStore(ReaderStore, (s) => s.scannedPages[s.page] === true);
  const autoTranslate = useStore(
    SettingsStore,
    (s) => s.settings?.translation.autoTranslateScannedPages ?? false,
  );
  useEffect(() => {
    if (ready && pageScanned && autoTranslate) {
      void PageTranslationStore.get().translate(page, { auto: true });
    }
  }, [ready, pageScanned, autoTranslate, page]);
}

/** The reader of the current document; nothing while no document is current. */
export function ReaderView() {
  const current = useStore(DocumentsStore, (s) => s.current);
  if (!current) return null;
  return <ReaderScreen />;
}

function ReaderScreen() {
  const id = useStore(DocumentsStore, (s) => s.current)!.document.id;
  const spacing = useStore(SettingsStore, (s) => s.settings?.reading.pageSpacing ?? DEFAULT_PAGE_SPACING);
  const pdf = useStore(ReaderStore, (s) => s.pdf);
  const numPages = useStore(ReaderStore, (s) => s.numPages);
  const page = useStore(ReaderStore, (s) => s.page);
  const zoomMode = useStore(ReaderStore, (s) => s.zoomMode);
  const scale = useStore(ReaderStore, (s) => s.scale);
  const viewMode = useStore(ReaderStore, (s) => s.viewMode);
  const rotation = useStore(ReaderStore, (s) => s.rotation);
  const sourceLanguage = useStore(ReaderStore, (s) => s.sourceLanguage);
  const searchOpen = useStore(ReaderStore, (s) => s.searchOpen);
  const boxMode = useStore(ReaderStore, (s) => s.boxMode);
  const tutorFollows = useStore(TutorStore, (s) => s.following && isActive(s.status));
  const scrollRef = useRef<HTMLDivElement>(null);

  const { sizes, openError } = useBookOpening(id);
  const viewport = useViewportSize(scrollRef, openError);
  const ready = pdf !== null && sizes.length === numPages && numPages > 0;
  const layout = useMemo(
    () => computeLayout(rotatedSizes(sizes, rotation), scale, spacing),
    [sizes, rotation, scale, spacing],
  );
  useFitZoom(ready, sizes, viewport);
  const { offset, onScroll } = useReadingPosition(scrollRef, ready, layout, id);
  useDragSelection(scrollRef, openError);
  useScannedPageTranslation(ready);
  useReaderCommands();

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
