// The analysis of a clicked word in its sentence; the word is saved quietly once an answer or an
// error has arrived.

import { useEffect, useState } from 'react';
import { CommandApi } from '../api/commands';
import { firePageSignal } from '../api/events';
import { normalizeError, type ErrorRecord } from '../api/errors';
import type { WordAnalysis, WordAnalysisResult } from '../api/types';
import { run_assistant_on_selection } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { sameDocument, translation_settings } from '../stores/passages';
import { ReaderStore, type ReaderWord } from '../stores/reader_store';
import { talkAboutSelection, useTutorAvailable } from '../stores/tutor';
import { Icon } from '../ui/icons';
import { AiErrorNotice } from './AiErrorNotice';
import { FloatingPanel } from './FloatingPanel';
import { pronounce } from './pronounce';
import { open_translation_popover, save_word } from './selection';
import { IconButton } from '../ui/IconButton';

/** The card's rows that have a value, in the card's order. */
export function wordRows(analysis: WordAnalysis): [string, string][] {
  const rows: [string, string | null | undefined][] = [
    ['Dictionary form', analysis.lemma && analysis.lemma !== analysis.surfaceForm ? analysis.lemma : null],
    ['Transliteration', analysis.transliteration],
    ['Part of speech', analysis.partOfSpeech],
    ['Grammar', analysis.grammar],
    ['Root', analysis.root],
    ['Also', analysis.otherMeanings.length > 0 ? analysis.otherMeanings.join('; ') : null],
    ['Note', analysis.notes],
  ];
  return rows.filter((row): row is [string, string] => typeof row[1] === 'string' && row[1] !== '');
}

export function WordLookupCard() {
  const word = useStore(ReaderStore, (s) => s.word);
  if (!word) return null;
  return <Card key={`${word.word}|${word.rect.top}|${word.rect.left}`} word={word} />;
}

function Card({ word }: { word: ReaderWord }) {
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const tutor = useTutorAvailable();
  const [answer, setAnswer] = useState<WordAnalysisResult | null>(null);
  const [error, setError] = useState<ErrorRecord | null>(null);
  const [retries, setRetries] = useState(0);
  const [saved, setSaved] = useState(false);

  useEffect(() => {
    if (documentId === null) return;
    let live = true;
    const document = sameDocument();
    const current = () => live && document();
    setAnswer(null);
    setError(null);
    const { source, target } = translation_settings();
    void (async () => {
      let analysis: WordAnalysis | null = null;
      try {
        const result = await CommandApi.analyzeWord({
          documentId,
          page: word.page,
          word: word.word,
          sentence: word.sentence,
          sourceLanguage: source,
          targetLanguage: target,
          forceRefresh: retries > 0,
        });
        if (!current()) return;
        analysis = result.analysis;
        setAnswer(result);
      } catch (failure) {
        if (!current()) return;
        setError(normalizeError(failure));
      }
      const ok = await save_word(
        word.word,
        word.page,
        { lemma: analysis?.lemma ?? null, translation: analysis?.meaning ?? null, sentence: word.sentence },
        true,
      );
      if (current()) setSaved(ok);
    })();
    return () => {
      live = false;
    };
  }, [documentId, word, retries]);

  const close = () => ReaderStore.get().set({ word: null });
  const rows = answer ? wordRows(answer.analysis) : [];

  return (
    <FloatingPanel
      anchor={word.rect}
      placement="below"
      className="word-popup"
      role="dialog"
      label={`Definition of ${word.word}`}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          close();
        }
      }}
    >
      <div className="popover-header">
        <span className="word-surface" dir="auto" lang={language ?? undefined}>
          {word.word}
        </span>
        <IconButton icon="speak" size={16} label="Pronounce" onClick={() => pronounce(word.word, language)} />
        <IconButton icon="close" size={16} label="Close" onClick={close} />
      </div>
      <div className="popover-body">
        {error ? (
          <AiErrorNotice error={error} onRetry={() => setRetries((n) => n + 1)} />
        ) : answer ? (
          <>
            <p className="word-meaning">
              <strong>{answer.analysis.meaning}</strong>
            </p>
            {rows.length > 0 && (
              <dl className="word-fields">
                {rows.map(([label, value]) => (
                  <div key={label}>
                    <dt>{label}</dt>
                    <dd>{value}</dd>
                  </div>
                ))}
              </dl>
            )}
          </>
        ) : (
          <p className="shimmer">Looking up…</p>
        )}
      </div>
      <div className="popover-footer">
        {saved ? (
          <span className="saved-flag" role="status">
            <Icon name="check" size={16} /> Saved to your words
          </span>
        ) : (
          <button
            type="button"
            className="primary"
            disabled={!answer}
            onClick={() => {
              void save_word(word.word, word.page, {
                lemma: answer?.analysis.lemma ?? null,
                translation: answer?.analysis.meaning ?? null,
                sentence: word.sentence,
              });
              close();
            }}
          >
            Save word
          </button>
        )}
        <button
          type="button"
          onClick={() => {
            close();
            void run_assistant_on_selection('grammar', word.word, word.page);
          }}
        >
          Explain grammar
        </button>
        <button
          type="button"
          title="Translate the whole sentence"
          onClick={() => void open_translation_popover(word.sentence, word.page, word.rect, 'selection')}
        >
          Sentence
        </button>
        {tutor && (
          <button
            type="button"
            title="Talk it through with the tutor"
            onClick={() => {
              close();
              talkAboutSelection(word.word, word.page);
            }}
          >
            Talk about it
          </button>
        )}
      </div>
      {answer && (
        <p className="meta">
          {answer.cached ? 'Saved lookup' : answer.model}{' '}
          <button
            type="button"
            className="link"
            title="Report this lookup"
            onClick={() => {
              firePageSignal('report-ai', {
                feature: 'Word lookup',
                input: word.word,
                output: [answer.analysis.meaning, ...rows.map(([l, v]) => `${l}: ${v}`)].join('\n'),
                model: answer.model,
              });
              close();
            }}
          >
            Report
          </button>
        </p>
      )}
    </FloatingPanel>
  );
}
