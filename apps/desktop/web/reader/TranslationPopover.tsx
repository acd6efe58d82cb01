// The translation of a selected passage (streamed) or of a boxed area of a scanned page (from its
// image). A new popover id, a document change or new request options start a new request; the
// answers of the previous one are ignored from then on.

import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { firePageSignal } from '../api/events';
import { normalizeError, type ErrorRecord } from '../api/errors';
import { run_assistant_on_selection } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { frameBatch } from '../stores/frames';
import { PageTranslationStore } from '../stores/page_translation_store';
import { otherQuality, sameDocument, translate_image, translate_text } from '../stores/passages';
import { ReaderStore, type ReaderPopover } from '../stores/reader_store';
import { SavedStore } from '../stores/saved';
import { SettingsStore } from '../stores/settings';
import { ToastsStore } from '../stores/toasts';
import { ParagraphBlocks } from '../text/paragraph_blocks';
import { TextPieces } from '../text/text_pieces';
import { Icon } from '../ui/icons';
import { AiErrorNotice } from './AiErrorNotice';
import { FloatingPanel } from './FloatingPanel';
import { region_image } from './page_images';
import { save_word, WORD_LIKE_LENGTH } from './selection';
import { IconButton } from '../ui/IconButton';

interface PopoverResult {
  text: string;
  status: 'streaming' | 'done' | 'error';
  error: ErrorRecord | null;
  model: string | null;
  cached: boolean;
}

interface RequestOptions {
  force: boolean;
  quality: 'fast' | 'best' | null;
}

/** A paragraph as text nodes of which only the last changes while it streams. */
const Paragraph = memo(function Paragraph({ text, end }: { text: string; end?: ReactNode }) {
  const pieces = useRef<TextPieces | null>(null);
  pieces.current ??= new TextPieces();
  return (
    <div>
      {pieces.current.update(text)}
      {end}
    </div>
  );
});

/**
 * The translation as a block for each paragraph, `end` (the caret) after the last: only the
 * paragraph being written is laid out again as the text grows.
 */
function StreamedText({ text, end }: { text: string; end: ReactNode }) {
  const blocks = useRef<ParagraphBlocks | null>(null);
  blocks.current ??= new ParagraphBlocks();
  const paragraphs = blocks.current.update(text);
  return paragraphs.map((paragraph, index) =>
    index === paragraphs.length - 1 ? (
      <Paragraph key={index} text={paragraph} end={end} />
    ) : (
      <Paragraph key={index} text={paragraph} />
    ),
  );
}

const STREAMING: PopoverResult = { text: '', status: 'streaming', error: null, model: null, cached: false };

export function TranslationPopover() {
  const popover = useStore(ReaderStore, (s) => s.popover);
  if (!popover) return null;
  return <Popover key={popover.id} popover={popover} />;
}

function Popover({ popover }: { popover: ReaderPopover }) {
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const fontSize = useStore(SettingsStore, (s) => s.settings?.reading.translationFontSize);
  const [result, setResult] = useState<PopoverResult>(STREAMING);
  const [options, setOptions] = useState<RequestOptions>({ force: false, quality: null });
  const [readSource, setReadSource] = useState('');
  const resultRef = useRef(result);
  resultRef.current = result;

  useEffect(() => {
    if (documentId === null) return;
    let live = true;
    const document = sameDocument();
    const current = () => live && document();
    const { page, context, origin } = popover;
    const kind = origin === 'box' ? 'box' : 'selection';
    setResult(STREAMING);
    // The text grows with every delta; the popover shows it once per frame.
    let streamed = '';
    const frames = frameBatch();
    const showStreamed = () => setResult((r) => ({ ...r, text: streamed }));

    if (popover.image) {
      const region = popover.image.region;
      void (async () => {
        try {
          const pdf = ReaderStore.get().pdf;
          if (!pdf) throw new Error('No document is open.');
          const image = await region_image(pdf, page, region, ReaderStore.get().rotation);
          const answer = await translate_image(documentId, page, image, options.force, region);
          if (!current()) return;
          const sourceText = answer.paragraphs.map((p) => p.source).join('\n\n');
          const translation = answer.paragraphs.map((p) => p.translation).join('\n\n');
          setReadSource(sourceText);
          setResult({ text: translation, model: answer.model, cached: answer.cached, status: 'done', error: null });
          if (sourceText !== '') void SavedStore.get().saveSentence(page, sourceText, translation, kind);
        } catch (error) {
          if (current()) {
            setResult((r) => ({ ...r, status: 'error', error: normalizeError(error) }));
          }
        }
      })();
    } else {
      const passage = context.selected;
      void SavedStore.get().saveSentence(page, passage, null, kind);
      void translate_text(
        documentId,
        page,
        { ...context, wholePage: context.wholePage ?? false },
        { force: options.force, quality: options.quality },
        {
          onStart: (m) => current() && setResult((r) => ({ ...r, model: m.model, cached: m.cached })),
          onDelta: (text) => {
            if (!current()) return;
            streamed += text;
            frames.schedule(showStreamed);
          },
          onDone: (m) => {
            if (!current()) return;
            frames.cancel();
            setResult({ text: m.text, model: m.model, cached: m.cached, status: 'done', error: null });
            void PageTranslationStore.get().refresh();
            void SavedStore.get().saveSentence(page, passage, m.text, kind);
          },
          onError: (error) => {
            if (!current()) return;
            frames.flush();
            setResult((r) => ({ ...r, status: 'error', error }));
          },
        },
      );
    }
    return () => {
      live = false;
      frames.cancel();
    };
  }, [popover, documentId, options]);

  const close = () => ReaderStore.get().set({ popover: null });
  const sourceText = popover.image ? readSource : popover.context.selected;
  const shownSource = popover.image && sourceText === '' ? 'Reading the boxed area…' : sourceText;
  const streaming = result.status === 'streaming';
  const other = otherQuality();
  const retry = () => setOptions((o) => ({ ...o, force: true }));
  const tryOther = () => setOptions({ force: true, quality: other });

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(result.text);
      ToastsStore.get().toast('Translation copied');
    } catch (error) {
      ToastsStore.get().fail(error);
    }
  };

  return (
    <FloatingPanel
      anchor={popover.rect}
      placement="below"
      className="translation-popover"
      role="dialog"
      label="Translation"
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          close();
        }
      }}
    >
      <div className="popover-header">
        <div className="popover-source" dir="auto" title={sourceText}>
          {shownSource}
        </div>
        <IconButton icon="close" size={16} label="Close translation" onClick={close} />
      </div>
      <div className="popover-body">
        {result.status === 'error' && result.error ? (
          <AiErrorNotice error={result.error} onRetry={retry} onOtherModel={tryOther} />
        ) : (
          <div
            className="translation-text"
            dir="auto"
            aria-live="polite"
            aria-busy={streaming}
            style={fontSize ? { fontSize } : undefined}
          >
            {result.text === '' && streaming ? (
              <>
                Translating…
                <span className="caret" aria-hidden="true" />
              </>
            ) : (
              <StreamedText text={result.text} end={streaming && <span className="caret" aria-hidden="true" />} />
            )}
          </div>
        )}
      </div>
      <div className="popover-footer">
        <span className="meta">{result.cached ? 'Saved translation' : (result.model ?? '')}</span>
        <div className="popover-actions">
          <button type="button" title="Copy" aria-label="Copy translation" disabled={result.text === ''} onClick={() => void copy()}>
            <Icon name="copy" size={16} />
          </button>
          <button
            type="button"
            title="Explain this passage"
            aria-label="Explain this passage"
            onClick={() => {
              close();
              void run_assistant_on_selection('explain', sourceText, popover.page);
            }}
          >
            <Icon name="explain" size={16} />
          </button>
          {sourceText !== '' && [...sourceText].length <= WORD_LIKE_LENGTH && (
            <button
              type="button"
              title="Save to your words"
              aria-label="Save to your words"
              onClick={() =>
                void save_word(sourceText, popover.page, { translation: result.text || null })
              }
            >
              <Icon name="save" size={16} />
            </button>
          )}
          <button
            type="button"
            aria-label="Try another model"
            title={other === 'best' ? 'Retranslate with the best-quality model' : 'Retranslate with the fast model'}
            disabled={streaming}
            onClick={tryOther}
          >
            <Icon name="retry" size={16} />
          </button>
          <button
            type="button"
            title="Report this translation"
            aria-label="Report this translation"
            disabled={!(result.status === 'done' && result.text !== '')}
            onClick={() => {
              firePageSignal('report-ai', {
                feature: 'Translation',
                input: sourceText,
                output: result.text,
                model: result.model,
              });
              close();
            }}
          >
            <Icon name="feedback" size={16} />
          </button>
        </div>
      </div>
      {language === null && result.status === 'done' && (
        <p className="hint">Tip: set the document language in the status bar for better results.</p>
      )}
    </FloatingPanel>
  );
}
