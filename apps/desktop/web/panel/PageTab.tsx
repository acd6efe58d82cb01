// The current page's translation: its result from the page translation store, the page's other
// saved passage translations, and the transcription of an image-read page to click words in.

import { useEffect, useRef, type MouseEvent } from 'react';
import { firePageSignal } from '../api/events';
import { summarizePage } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { OcrStore } from '../stores/ocr_store';
import { PageTranslationStore, translationSendsImage } from '../stores/page_translation_store';
import { sentenceFor } from '../stores/passages';
import { ReaderStore } from '../stores/reader_store';
import { AiErrorNotice } from '../reader/AiErrorNotice';
import {
  clickToDefineApplies,
  isClick,
  rectOf,
  selectWordAtPoint,
  startGesture,
  wordAtPoint,
} from '../reader/selection';
import { Icon } from '../ui/icons';

export const REFRESH_DELAY_MS = 150;

/**
 * Presses and selections in the transcription are gestures, as on the pages: what a Save word,
 * Translate or Define begun before them still awaits gives way to them.
 */
function useTranscriptionMouse() {
  const pressed = useRef<{ x: number; y: number } | null>(null);
  const down = (event: MouseEvent) => {
    pressed.current = { x: event.clientX, y: event.clientY };
    startGesture();
    // A double-click selects the word under the pointer, as on the pages.
    if (event.button === 0 && event.detail === 2 && !event.shiftKey) {
      event.preventDefault();
      selectWordAtPoint(event.clientX, event.clientY);
    }
  };
  const up = (event: MouseEvent, page: number) => {
    const selection = window.getSelection();
    const text = selection && !selection.isCollapsed ? selection.toString().trim() : '';
    if (selection && text !== '') {
      const range = selection.getRangeAt(0);
      const reader = ReaderStore.get();
      reader.newGesture();
      reader.set({ selection: { text, page, rect: rectOf(range.getBoundingClientRect()) } });
      return;
    }
    const from = pressed.current ?? { x: event.clientX, y: event.clientY };
    if (!isClick(from, { x: event.clientX, y: event.clientY }) || !clickToDefineApplies(event.altKey)) return;
    const hit = wordAtPoint(event.clientX, event.clientY);
    if (!hit) return;
    const paragraph = (event.currentTarget as HTMLElement).textContent ?? '';
    ReaderStore.get().set({
      word: { word: hit.word, sentence: sentenceFor(hit.word, paragraph, paragraph), page, rect: hit.rect },
      popover: null,
    });
  };
  return { down, up };
}

export function PageTab() {
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const page = useStore(ReaderStore, (s) => s.page);
  const scanned = useStore(ReaderStore, (s) => s.scannedPages[s.page] === true);
  // Recognised text that reads well is translated as text: only otherwise does the image leave.
  const sendsImage = useStore(OcrStore, () => translationSendsImage(page, scanned));
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const result = useStore(PageTranslationStore, (s) => s.results[page]);
  const stored = useStore(PageTranslationStore, (s) => s.stored);
  const mouse = useTranscriptionMouse();

  useEffect(() => {
    const timer = window.setTimeout(() => void PageTranslationStore.get().refresh(), REFRESH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [page, documentId]);

  const working = result?.status === 'working';
  const translate = () =>
    void PageTranslationStore.get().translate(page, {
      force: result?.status === 'done' || result?.status === 'error',
    });

  const report = () => {
    if (!result) return;
    const vision = result.kind === 'vision';
    firePageSignal('report-ai', {
      feature: vision ? 'Page reading and translation' : 'Page translation',
      input: null,
      output: vision
        ? result.paragraphs.map((p) => `${p.source}\n${p.translation}`).join('\n\n')
        : result.text,
      model: result.model,
    });
  };

  let body = null;
  if (result?.status === 'error' && result.error) {
    body = <AiErrorNotice error={result.error} onRetry={() => void PageTranslationStore.get().translate(page, { force: true })} />;
  } else if (result?.kind === 'vision') {
    if (working) body = <p className="shimmer">Reading the page image…</p>;
    else if (result.paragraphs.length === 0) body = <p>No text found on this page.</p>;
    else {
      body = (
        <>
          <p className="hint">Select text or click a word in the transcription to translate it or look it up.</p>
          {result.paragraphs.map((pair, index) => (
            <div className="pair" key={index}>
              <p
                className="pair-source interactive"
                lang={language ?? undefined}
                onMouseDown={mouse.down}
                onMouseUp={(event) => mouse.up(event, page)}
              >
                {pair.source}
              </p>
              <p className="pair-translation">{pair.translation}</p>
            </div>
          ))}
        </>
      );
    }
  } else if (result) {
    body =
      result.text === '' ? <p className="shimmer">Translating…</p> : <p className="translation-text">{result.text}</p>;
  }

  return (
    <div className="page-tab">
      <header>
        <span>Page {page}</span>
        {scanned && <span className="badge">Scanned</span>}
        <button type="button" disabled={scanned} onClick={() => void summarizePage()}>
          Summarize
        </button>
        <button type="button" className="primary" disabled={working} onClick={translate}>
          <Icon name="translate" size={16} />
          {result?.status === 'done' ? 'Retranslate' : 'Translate page'}
        </button>
      </header>
      {sendsImage && !result && (
        <p className="hint">
          This page is an image without a text layer. Translating sends only this page's image to the AI; the PDF
          stays on your device.
        </p>
      )}
      <div aria-busy={working}>{body}</div>
      {result?.status === 'done' && (
        <p className="meta">
          {result.cached ? 'Saved translation' : (result.model ?? '')}{' '}
          <button type="button" className="link" title="Report this translation" onClick={report}>
            Report
          </button>
        </p>
      )}
      {stored.length > 0 && (
        <section>
          <h3>Saved on this page</h3>
          {stored.map((entry, index) => (
            <div className="pair" key={index}>
              <p className="pair-source">{entry.sourceText}</p>
              <p className="pair-translation">{entry.translatedText}</p>
            </div>
          ))}
        </section>
      )}
      {!result && stored.length === 0 && !scanned && (
        <p className="hint">
          Translations you make on this page are saved here and load instantly next time, without another AI request.
        </p>
      )}
    </div>
  );
}
