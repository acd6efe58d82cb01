// The assistant's cards with the ask box under them.

import { memo, useEffect, useRef, useState } from 'react';
import { firePageSignal } from '../api/events';
import {
  askQuestion,
  AssistantStore,
  CARD_LABELS,
  summarizePage,
  type AssistantCard,
} from '../stores/assistant';
import { useStore, useStoreByFrame } from '../stores/create_store';
import { otherQuality } from '../stores/passages';
import { ReaderStore } from '../stores/reader_store';
import { AiErrorNotice } from '../reader/AiErrorNotice';
import { Icon } from '../ui/icons';
import { IconButton } from '../ui/IconButton';
import { Markdown } from '../ui/Markdown';
import { languageName } from '../text/languages';
import { ComposeBox } from './ComposeBox';

// Only the card whose answer changed renders again.
const Card = memo(function Card({ card }: { card: AssistantCard }) {
  const label = CARD_LABELS[card.kind];
  const rerun = card.rerun;
  return (
    <article className={`card ${card.kind}`} aria-busy={card.status === 'streaming'}>
      <header>
        <span className="card-kind">{label}</span>
        <button type="button" className="link" onClick={() => ReaderStore.get().goTo(card.page)}>
          p. {card.page}
        </button>
        <IconButton icon="close" size={14} label="Remove" onClick={() => AssistantStore.get().remove(card.id)} />
      </header>
      {card.kind !== 'summarize' && (
        <blockquote className={card.kind === 'ask' ? 'question' : undefined}>{card.subject}</blockquote>
      )}
      {card.status === 'error' && card.error ? (
        <AiErrorNotice
          error={card.error}
          onRetry={rerun ? () => rerun() : undefined}
          onOtherModel={rerun ? () => rerun(otherQuality()) : undefined}
        />
      ) : card.text === '' ? (
        <p className="shimmer">Thinking…</p>
      ) : (
        <Markdown text={card.text} />
      )}
      {card.status === 'done' && (
        <footer className="meta">
          <span>{card.cached ? 'Saved answer' : (card.model ?? '')}</span>
          {rerun && (
            <button type="button" className="link" onClick={() => rerun()}>
              Regenerate
            </button>
          )}
          <button
            type="button"
            className="link"
            title="Report this response"
            onClick={() =>
              firePageSignal('report-ai', {
                feature: label,
                input: card.subject,
                output: card.text,
                model: card.model,
              })
            }
          >
            Report
          </button>
        </footer>
      )}
    </article>
  );
});

function AskBox() {
  const quoted = useStore(ReaderStore, (s) => s.askContext);
  const page = useStore(ReaderStore, (s) => s.page);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);

  const send = () => {
    if (text.trim() === '') return;
    void askQuestion(text.trim(), quoted?.text ?? null);
    setText('');
    ReaderStore.get().set({ askContext: null });
  };

  return (
    <ComposeBox
      quote={quoted?.text ?? null}
      removeQuoteLabel="Remove selection from question"
      onRemoveQuote={() => ReaderStore.get().set({ askContext: null })}
      escapeRemovesQuote
      context={`About page ${page}${language ? ` · ${languageName(language)}` : ''}`}
      areaRef={area}
      focusOn="focus-ask"
      value={text}
      onChange={setText}
      placeholder="Ask about this passage… (Enter to send)"
      label="Ask a question"
      sendLabel="Send question"
      sendIcon="ask"
      sendDisabled={text.trim() === ''}
      onSend={send}
    />
  );
}

export function AssistantTab() {
  // Deltas arrive far faster than frames: the column follows them once per frame.
  const cards = useStoreByFrame(AssistantStore, (s) => s.cards);
  const page = useStore(ReaderStore, (s) => s.page);
  const column = useRef<HTMLDivElement>(null);
  const lastLength = cards.at(-1)?.text.length ?? 0;

  useEffect(() => {
    column.current?.lastElementChild?.scrollIntoView?.({ block: 'end' });
  }, [cards.length, lastLength]);

  return (
    <div className="assistant-tab">
      <div className="cards" ref={column}>
        {cards.length === 0 ? (
          <div className="empty">
            <Icon name="sparkle" />
            <p>Select text in the book, then choose Explain, Grammar or Ask AI. Or ask about this page below.</p>
            <button type="button" onClick={() => void summarizePage()}>
              Summarize page {page}
            </button>
          </div>
        ) : (
          cards.map((card) => <Card key={card.id} card={card} />)
        )}
      </div>
      <AskBox />
    </div>
  );
}
