import { describe, expect, it } from 'vitest';
import type { ConversationTurn } from '../api/types';
import type { PageTranslation } from './page_translation_store';
import { defaultSettings, deferred, fakePdf, flush, freshStores, type Handler } from './testing';

const PAGE_TEXT = 'Der Hund läuft schnell durch den großen grünen Park am Fluss entlang.';

// Streams the scripted messages of each call from a queue the test fills.
function streaming() {
  const calls: { req: Record<string, unknown>; send: (m: unknown) => void; end: () => void }[] = [];
  const handler: Handler = (args, call) => {
    const end = deferred();
    calls.push({
      req: args.req as Record<string, unknown>,
      send: (m) => call.channels.onEvent?.(m),
      end: () => end.resolve(null),
    });
    return end.promise;
  };
  return { calls, handler };
}

async function setup(handlers: Record<string, Handler>, pages: string[][] = [[PAGE_TEXT]]) {
  const env = await freshStores(handlers);
  const { ReaderStore } = await import('./reader_store');
  const assistant = await import('./assistant');
  const translations = await import('./page_translation_store');
  env.app.seed({ settings: defaultSettings() });
  ReaderStore.get().reset({ documentId: 'doc-1', pdf: fakePdf(pages) as never, numPages: pages.length, page: 1 });
  // The reader's side of the port, as the reader view installs it.
  env.port.setReaderPort({
    documentId: () => ReaderStore.get().documentId,
    page: () => ReaderStore.get().page,
    pdfLoaded: () => ReaderStore.get().pdf !== null,
    selection: () => null,
    clearSelection: () => undefined,
    goTo: () => undefined,
  });
  return { ...env, ReaderStore, assistant, translations };
}

const done = (text: string) => ({ type: 'done', text, provider: 'zorvane', model: 'm1', cached: false });

describe('assistant cards', () => {
  it('streams two cards at once, each message landing on its own card', async () => {
    const stream = streaming();
    const { assistant } = await setup({ assist: stream.handler });
    const { AssistantStore } = assistant;
    await assistant.run_assistant_on_selection('explain', 'Hund', 1);
    await assistant.askQuestion('Was bedeutet das?', null);
    await flush();
    expect(stream.calls).toHaveLength(2);
    const [first, second] = stream.calls;
    second!.send({ type: 'delta', text: 'Zwei' });
    first!.send({ type: 'delta', text: 'Eins' });
    first!.send(done('Eins!'));
    const cards = AssistantStore.get().cards;
    expect(cards.map((c) => [c.kind, c.text, c.status])).toEqual([
      ['explain', 'Eins!', 'done'],
      ['ask', 'Zwei', 'streaming'],
    ]);
    expect(second!.req).toMatchObject({ kind: 'ask', question: 'Was bedeutet das?', context: null, pageText: PAGE_TEXT });
    second!.end();
    await flush();
    expect(AssistantStore.get().cards[1]).toMatchObject({
      status: 'error',
      error: { message: 'The answer stopped before it was finished.' },
    });
  });

  it('reruns with the other quality and skips the cache; a removed card ignores its messages', async () => {
    const stream = streaming();
    const { assistant } = await setup({ assist: stream.handler });
    const { AssistantStore } = assistant;
    await assistant.run_assistant_on_selection('grammar', 'Hund', 1);
    await flush();
    const card = AssistantStore.get().cards[0]!;
    stream.calls[0]!.send({ type: 'error', error: { kind: 'refusal', message: 'no', retryable: false } });
    card.rerun!('best');
    await flush();
    expect(stream.calls[1]!.req).toMatchObject({ forceRefresh: true, qualityOverride: 'best', kind: 'grammar' });
    card.rerun!();
    await flush();
    expect(stream.calls[2]!.req).not.toHaveProperty('qualityOverride');
    AssistantStore.get().remove(card.id);
    stream.calls[2]!.send({ type: 'delta', text: 'late' });
    expect(AssistantStore.get().cards).toEqual([]);
  });

  it('rebuilds asked questions from the stored conversation', async () => {
    const turns: Partial<ConversationTurn>[] = [
      { role: 'assistant', content: 'orphan', page: 1 },
      { role: 'user', content: 'Q1', page: 2 },
      { role: 'assistant', content: 'A1', page: 2 },
      { role: 'user', content: 'Q2 never answered', page: 3 },
    ];
    const { assistant } = await setup({ list_conversation: () => turns });
    await assistant.loadConversation('doc-1');
    expect(assistant.AssistantStore.get().cards.map((c) => [c.subject, c.text, c.status, c.cached, !!c.rerun])).toEqual([
      ['Q1', 'A1', 'done', true, false],
      ['Q2 never answered', '', 'done', true, false],
    ]);
  });

  it('drops a conversation that answers after the book changed', async () => {
    const answer = deferred();
    const { assistant, ReaderStore } = await setup({ list_conversation: () => answer.promise });
    const loading = assistant.loadConversation('doc-1');
    ReaderStore.get().reset({ documentId: 'doc-2' });
    answer.resolve([{ role: 'user', content: 'old book', page: 1 }]);
    await loading;
    expect(assistant.AssistantStore.get().cards).toEqual([]);
  });
});

describe('translation requests', () => {
  const context = { selected: 'Hund', paragraph: 'Der Hund.', before: null, after: null, wholePage: false };

  it.each([
    ['a page translation asks for no quality', { force: false }, { forceRefresh: false }],
    ['a retry keeps the set quality', { force: true, quality: null }, { forceRefresh: true, qualityOverride: null }],
    ['another model names its quality', { force: true, quality: 'fast' as const }, { forceRefresh: true, qualityOverride: 'fast' }],
  ])('%s, with the languages and style of the moment', async (_case, options, tail) => {
    const stream = streaming();
    const { app, ReaderStore } = await setup({ translate_text: stream.handler });
    const settings = defaultSettings();
    settings.translation = { ...settings.translation, targetLanguage: 'fr', style: 'literal' };
    app.seed({ settings });
    ReaderStore.get().set({ sourceLanguage: 'de' });
    const { translate_text } = await import('./passages');
    const handlers = { onDelta: () => undefined, onDone: () => undefined, onError: () => undefined };
    void translate_text('doc-1', 3, context, options, handlers);
    await flush();
    // Key for key and in order, as the command reads it.
    expect(JSON.stringify(stream.calls[0]!.req)).toBe(
      JSON.stringify({
        documentId: 'doc-1',
        page: 3,
        sourceLanguage: 'de',
        targetLanguage: 'fr',
        style: 'literal',
        context,
        ...tail,
      }),
    );
  });
});

describe('page translations', () => {
  // A text page translating as a stream; the saved store answers a save with the saved entry.
  async function translatingPage() {
    const stream = streaming();
    const env = await setup({
      translate_text: stream.handler,
      save_sentence: (args) => ({ id: 's1', ...(args.sentence as object) }),
      list_saved: () => ({ sentences: [], pageTexts: [], saving: true }),
    });
    void env.translations.PageTranslationStore.get().translate(1);
    await flush();
    const call = stream.calls[0]!;
    call.send({ type: 'delta', text: 'The dog' });
    return { ...env, call, result: () => env.translations.PageTranslationStore.get().results[1] };
  }

  it('streams a page with text as the whole page and saves it as a page translation', async () => {
    const { call, result, sent } = await translatingPage();
    expect(call.req).toMatchObject({ page: 1, context: { selected: PAGE_TEXT, wholePage: true }, forceRefresh: false });
    expect(result()).toMatchObject({ kind: 'text', status: 'working', text: 'The dog' });
    call.send(done('The dog runs.'));
    call.end();
    await flush();
    expect(result()).toMatchObject({ status: 'done', text: 'The dog runs.' });
    expect(sent('save_sentence')).toEqual([
      { sentence: { documentId: 'doc-1', page: 1, text: PAGE_TEXT, translation: 'The dog runs.', origin: 'page' } },
    ]);
  });

  it('drops what a page translation streams after a later book opened, and saves nothing', async () => {
    const { call, result, sent, ReaderStore } = await translatingPage();
    ReaderStore.get().reset({ documentId: 'doc-2' });
    call.send(done('The dog runs.'));
    call.end();
    await flush();
    expect(result()).toMatchObject({ status: 'working', text: 'The dog' });
    expect(sent('save_sentence')).toEqual([]);
  });

  describe('stored translations of the current page', () => {
    const stored = (kind: string, sourceText: string, translatedText: string) => ({
      kind,
      sourceText,
      translatedText,
      model: 'm-stored',
    });
    const image = stored('page_image', '', JSON.stringify({ paragraphs: [{ source: 'Hund', translation: 'dog' }] }));
    const spaced = PAGE_TEXT.replace(/ /g, '\n  ');

    it.each([
      [
        'the whole page, white space aside, as the text result; other passages listed',
        [stored('selection', 'Hund', 'dog'), stored('selection', spaced, 'The whole page.'), image],
        { kind: 'text', status: 'done', text: 'The whole page.', model: 'm-stored', cached: true },
        ['Hund'],
      ],
      [
        'the page image only when no text result was found',
        [stored('selection', 'Hund', 'dog'), image],
        { kind: 'vision', status: 'done', paragraphs: [{ source: 'Hund', translation: 'dog' }], cached: true },
        ['Hund'],
      ],
      ['nothing from an unreadable image answer', [stored('page_image', '', '{oops')], undefined, []],
    ])('brings back %s', async (_case, entries, result, listed) => {
      const { translations, sent } = await setup({ list_page_translations: () => entries });
      await translations.PageTranslationStore.get().refresh();
      expect(sent('list_page_translations')).toEqual([{ documentId: 'doc-1', page: 1 }]);
      const state = translations.PageTranslationStore.get();
      if (result) expect(state.results[1]).toMatchObject(result);
      else expect(state.results[1]).toBeUndefined();
      expect(state.stored.map((e) => e.sourceText)).toEqual(listed);
    });

    it('never replaces a result the page already has', async () => {
      const { translations } = await setup({
        list_page_translations: () => [stored('selection', PAGE_TEXT, 'stored'), image],
      });
      const { PageTranslationStore } = translations;
      const failed: PageTranslation = {
        kind: 'text',
        status: 'error',
        paragraphs: [],
        text: '',
        error: null,
        model: null,
        cached: false,
      };
      PageTranslationStore.set({ documentId: 'doc-1', results: { 1: failed } });
      await PageTranslationStore.get().refresh();
      expect(PageTranslationStore.get().results[1]).toEqual(failed);
    });

    it('drops the answer once the reader moved to another page', async () => {
      const answer = deferred();
      const { translations, ReaderStore } = await setup({ list_page_translations: () => answer.promise }, [
        [PAGE_TEXT],
        [PAGE_TEXT],
      ]);
      const refreshing = translations.PageTranslationStore.get().refresh();
      ReaderStore.get().set({ page: 2 });
      answer.resolve([stored('selection', PAGE_TEXT, 'late'), stored('selection', 'Hund', 'dog')]);
      await refreshing;
      expect(translations.PageTranslationStore.get().results).toEqual({});
      expect(translations.PageTranslationStore.get().stored).toEqual([]);
    });
  });

  it.each([
    ['a listed code in another case', 'DE', 'de'],
    ['a code outside the language list', 'xx', null],
    ['no code', null, null],
  ])('takes the book language from an image answer naming %s', async (_case, named, expected) => {
    const { translations, ReaderStore, sent } = await setup(
      {
        translate_page_image: () => ({
          sourceLanguage: named,
          paragraphs: [{ source: 'Hund', translation: 'dog' }],
          cached: true,
          provider: 'zorvane',
          model: 'v1',
        }),
        update_document_meta: (args) => ({ id: 'doc-1', ...(args.update as object) }),
      },
      [[]],
    );
    ReaderStore.get().set({ sourceLanguage: null });
    const images = await import('./page_image_source');
    images.providePageImages(async () => ({ base64: 'AAAA', mediaType: 'image/jpeg', width: 1, height: 1 }));
    await translations.PageTranslationStore.get().translate(1);
    expect(translations.PageTranslationStore.get().results[1]).toMatchObject({
      kind: 'vision',
      status: 'done',
      paragraphs: [{ source: 'Hund', translation: 'dog' }],
    });
    expect(ReaderStore.get().sourceLanguage).toBe(expected);
    expect(sent('update_document_meta').length).toBe(expected ? 1 : 0);
  });
});
