// What a gesture on the pages starts and awaits (the page text, an answer of the native side)
// lands only while no newer press or selection came in: a click's word, Translate, Define,
// Explain and Save word on a selection each give way to the press and selection that follow.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, deferred, fakePdf, flush, freshStores } from '../stores/testing';

const LINE = 'Der Hund läuft schnell durch den Park.';
const CHAR = 10;
const first = { text: 'Hund', page: 1, rect: { top: 0, left: 40, bottom: 20, right: 80 } };
const later = { text: 'Park', page: 1, rect: { top: 0, left: 330, bottom: 20, right: 370 } };

/** One line of text at the top left, each character 10 px wide: what a click's lookup reads. */
function fakeLine() {
  const node = { nodeType: 3, data: LINE };
  const layer = {};
  const element = { closest: (selector: string) => (selector === '[data-page]' ? { dataset: { page: '1' } } : layer) };
  vi.stubGlobal('Node', { TEXT_NODE: 3 });
  vi.stubGlobal('document', {
    elementFromPoint: () => element,
    caretPositionFromPoint: (x: number) => ({ offsetNode: node, offset: Math.round(x / CHAR) }),
    createRange: () => {
      let start = 0;
      let end = 0;
      return {
        setStart: (_: unknown, offset: number) => void (start = offset),
        setEnd: (_: unknown, offset: number) => void (end = offset),
        getBoundingClientRect: () => ({
          left: start * CHAR,
          right: end * CHAR,
          top: 0,
          bottom: 20,
          width: (end - start) * CHAR,
          height: 20,
        }),
      };
    },
  });
  const removeAllRanges = vi.fn();
  vi.stubGlobal('window', { getSelection: () => ({ removeAllRanges }) });
  return { removeAllRanges };
}

type Env = Awaited<ReturnType<typeof setup>>;

async function setup(held: 'page text' | 'save') {
  const page = deferred();
  const save = deferred();
  const env = await freshStores({
    save_vocabulary: (args) => save.promise.then(() => ({ id: 'v1', ...(args.entry as object) })),
    assist: () => new Promise(() => undefined),
  });
  const { ReaderStore } = await import('../stores/reader_store');
  const selection = await import('./selection');
  const assistant = await import('../stores/assistant');
  env.app.seed({ settings: defaultSettings() });
  const pdf = fakePdf([[LINE]]);
  const gated = { ...pdf, getPage: async (n: number) => (await page.promise, pdf.getPage(n)) };
  ReaderStore.get().reset({ documentId: 'doc-1', pdf: gated as never, numPages: 1, page: 1, selection: first });
  const cleared = vi.fn();
  env.port.setReaderPort({
    documentId: () => ReaderStore.get().documentId,
    page: () => 1,
    pdfLoaded: () => true,
    selection: () => ReaderStore.get().selection,
    clearSelection: () => {
      cleared();
      ReaderStore.get().set({ selection: null });
    },
    goTo: () => undefined,
  });
  if (held === 'save') page.resolve(null);
  return { ...env, ReaderStore, selection, assistant, cleared, release: held === 'save' ? save.resolve : page.resolve };
}

// [what the first gesture started, what it awaits, how it starts, whether it wrote its outcome]
const WORK: [string, 'page text' | 'save', (env: Env) => Promise<unknown>, (env: Env) => boolean][] = [
  [
    "a click's word lookup",
    'page text',
    (env) => env.selection.lookup_word_at_point(5 * CHAR, 10, null),
    (env) => env.ReaderStore.get().word !== null,
  ],
  ['Translate', 'page text', (env) => env.selection.translate_selection(), (env) => env.ReaderStore.get().popover !== null],
  ['Define', 'page text', (env) => env.selection.define_selection(), (env) => env.ReaderStore.get().word !== null],
  [
    'Explain',
    'page text',
    (env) => env.assistant.run_assistant_on_selection('explain'),
    (env) => env.cleared.mock.calls.length > 0,
  ],
  [
    'Save word',
    'save',
    (env) => env.selection.save_selection_as_word(),
    (env) => env.ReaderStore.get().selection === null,
  ],
];

describe('work a gesture started', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each(WORK)('%s lands when no press came in while it awaited the %s', async (_what, held, start, wrote) => {
    fakeLine();
    const env = await setup(held);
    const work = start(env);
    await flush();
    env.release(null);
    await work;
    expect(wrote(env)).toBe(true);
  });

  it.each(WORK)('%s gives way to a press and selection that came in while it awaited the %s', async (_what, held, start, wrote) => {
    const { removeAllRanges } = fakeLine();
    const env = await setup(held);
    const work = start(env);
    await flush();
    // The next double-click: its press clears what floats over the pages, its release selects.
    const reader = env.ReaderStore.get();
    reader.newGesture();
    reader.set({ selection: null, word: null, popover: null });
    reader.newGesture();
    reader.set({ selection: later });
    env.release(null);
    await work;
    await flush();
    expect(wrote(env)).toBe(false);
    expect(env.ReaderStore.get()).toMatchObject({ selection: later, word: null, popover: null });
    expect(removeAllRanges).not.toHaveBeenCalled();
    if (held === 'save') expect(env.sent('save_vocabulary')).toHaveLength(1);
  });
});
