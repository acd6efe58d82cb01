// The assistant's answer cards for the open book: each made by one streamed `assist` call, several
// streaming at once, typed questions rebuilt from the stored conversation when the book reopens.
//
// Invariants: card ids come from one counter and are never reused; a handler touches only the
// card with its own id, so a removed or replaced card ignores its late messages.

import { CommandApi } from '../api/commands';
import type { ErrorRecord } from '../api/errors';
import { stream_command } from '../api/stream';
import type { AssistRequest, ConversationTurn } from '../api/types';
import { createStore } from './create_store';
import { LayoutStore } from './layout';
import { usable_page_text } from './page_text';
import { passage_for, sameDocument } from './passages';
import { readerPort } from './reader_port';
import { ReaderStore } from './reader_store';
import { SettingsStore } from './settings';
import { ToastsStore } from './toasts';

export type CardKind = 'explain' | 'grammar' | 'ask' | 'summarize';

export interface AssistantCard {
  id: number;
  kind: CardKind;
  subject: string;
  question: string | null;
  page: number;
  text: string;
  status: 'streaming' | 'done' | 'error';
  error: ErrorRecord | null;
  model: string | null;
  cached: boolean;
  rerun?: (quality?: 'fast' | 'best') => void;
}

export const CARD_LABELS: Record<CardKind, string> = {
  explain: 'Explanation',
  grammar: 'Grammar',
  ask: 'Question',
  summarize: 'Summary',
};

export interface AssistantState {
  documentId: string | null;
  cards: AssistantCard[];
  load(documentId: string | null, turns: readonly ConversationTurn[]): void;
  run(request: AssistRequest, subject: string): void;
  remove(id: number): void;
  clear(): void;
}

let cardCounter = 0;

const asKind = (kind: string): CardKind =>
  kind === 'ask' || kind === 'summarize' || kind === 'grammar' ? kind : 'explain';

/** Cards of the typed questions of a stored conversation, oldest first. */
export function cardsFromTurns(turns: readonly ConversationTurn[]): AssistantCard[] {
  const cards: AssistantCard[] = [];
  turns.forEach((turn, index) => {
    if (turn.role !== 'user') return;
    const next = turns[index + 1];
    cards.push({
      id: ++cardCounter,
      kind: 'ask',
      subject: turn.content,
      question: turn.content,
      page: turn.page ?? 1,
      text: next?.role === 'assistant' ? next.content : '',
      status: 'done',
      error: null,
      model: null,
      cached: true,
    });
  });
  return cards;
}

export const AssistantStore = createStore<AssistantState>((set, get) => {
  const change = (id: number, update: (card: AssistantCard) => Partial<AssistantCard>) =>
    set((s) =>
      s.cards.some((c) => c.id === id)
        ? { cards: s.cards.map((c) => (c.id === id ? { ...c, ...update(c) } : c)) }
        : s,
    );

  const stream = (id: number, request: AssistRequest) => {
    change(id, () => ({ text: '', status: 'streaming', error: null }));
    void stream_command('assist', request, {
      onStart: (m) => change(id, () => ({ model: m.model, cached: m.cached })),
      onDelta: (text) => change(id, (card) => ({ text: card.text + text })),
      onDone: (m) => change(id, () => ({ text: m.text, model: m.model, cached: m.cached, status: 'done' })),
      onError: (error) => change(id, () => ({ status: 'error', error })),
    });
  };

  return {
    documentId: null,
    cards: [],

    load(documentId, turns) {
      set({ documentId, cards: cardsFromTurns(turns) });
    },

    run(request, subject) {
      const id = ++cardCounter;
      const rerun = (quality?: 'fast' | 'best') => {
        const again: AssistRequest = { ...request, forceRefresh: true };
        if (quality) again.qualityOverride = quality;
        else delete again.qualityOverride;
        stream(id, again);
      };
      const card: AssistantCard = {
        id,
        kind: asKind(request.kind),
        subject,
        question: request.question,
        page: request.page,
        text: '',
        status: 'streaming',
        error: null,
        model: null,
        cached: false,
        rerun,
      };
      set((s) => ({ cards: [...s.cards, card] }));
      stream(id, request);
    },

    remove: (id) => set((s) => ({ cards: s.cards.filter((c) => c.id !== id) })),
    clear: () => set({ cards: [] }),
  };
});

/** Shows the document's stored questions; the old cards go at once. */
export async function loadConversation(documentId: string | null): Promise<void> {
  const store = AssistantStore.get();
  store.load(documentId, []);
  if (documentId === null) return;
  try {
    const turns = await CommandApi.listConversation(documentId);
    if (ReaderStore.get().documentId === documentId) AssistantStore.get().load(documentId, turns);
  } catch {
    // The history is a convenience: the tab stays empty.
  }
}

function requestBase(page: number) {
  const reader = ReaderStore.get();
  return {
    documentId: reader.documentId!,
    page,
    sourceLanguage: reader.sourceLanguage,
    targetLanguage: SettingsStore.get().settings?.translation.targetLanguage || 'en',
    forceRefresh: false,
  };
}

const readerReady = () => ReaderStore.get().documentId !== null && ReaderStore.get().pdf !== null;

export async function askQuestion(question: string, quoted: string | null): Promise<void> {
  const asked = question.trim();
  if (!readerReady() || asked === '') return;
  const reader = ReaderStore.get();
  const page = reader.selection?.page ?? reader.page;
  let context = null;
  let pageText: string | null = null;
  const current = sameDocument();
  if (quoted !== null) {
    context = await passage_for(page, quoted);
  } else {
    try {
      pageText = (await usable_page_text(reader.pdf!, page)).text || null;
    } catch {
      pageText = null;
    }
  }
  if (!current()) return;
  AssistantStore.get().run(
    { ...requestBase(page), kind: 'ask', question: asked, context, pageText },
    asked,
  );
}

export async function summarizePage(): Promise<void> {
  if (!readerReady()) return;
  const reader = ReaderStore.get();
  const page = reader.page;
  const current = sameDocument();
  let text = '';
  try {
    text = (await usable_page_text(reader.pdf!, page)).text;
  } catch {
    text = '';
  }
  if (!current()) return;
  if (text.trim() === '') {
    ToastsStore.get().toast(
      'This page has no text layer. Use “Translate page” to read it with the vision model.',
    );
    return;
  }
  LayoutStore.set({ showPanel: true, panelTab: 'assistant' });
  AssistantStore.get().run(
    { ...requestBase(page), kind: 'summarize', question: null, context: null, pageText: text },
    `Page ${page}`,
  );
}

/** Explain and grammar cards on a passage: the given text, else the reader's selection. */
export async function run_assistant_on_selection(
  kind: 'explain' | 'grammar',
  text?: string,
  page?: number,
): Promise<void> {
  const reader = ReaderStore.get();
  const passage = text ?? reader.selection?.text;
  const onPage = page ?? reader.selection?.page;
  if (!readerReady() || !passage || onPage === undefined) return;
  LayoutStore.get().showPanelTab('assistant');
  const request = requestBase(onPage);
  const current = sameDocument();
  const gesture = ReaderStore.get().sameGesture();
  const context = await passage_for(onPage, passage);
  if (!current()) return;
  AssistantStore.get().run({ ...request, kind, question: null, context, pageText: null }, passage);
  // A selection made meanwhile stays.
  if (!gesture()) return;
  ReaderStore.get().set({ selection: null });
  readerPort().clearSelection();
}
