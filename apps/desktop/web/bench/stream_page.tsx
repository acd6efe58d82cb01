// The page of the streamed-answer bench (stream_bench.ts): a fake native side streams an answer
// over the real bridge, one channel message per task as fast as the page takes them, either into
// the assistant tab or the translation popover (ours), or appended as plain text nodes to an
// element of the same size through the same bridge and stream handling (the floor). A run ends
// when the finished answer is on screen and a frame has been drawn after it.
//
// The floor starts a new block after each blank line: each frame, the engine lays out again the
// whole block that changed, all its text nodes, so one block holding the whole answer would cost
// at every frame time in proportion to the answer so far, and the floor would grow with the square
// of the answer (minutes for 128 KiB) where the views under measure grow with its length.

import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import '../ui/theme.css';
import '../ui/controls.css';
import '../panel/panel.css';
import '../reader/overlays.css';

interface Call {
  id: number;
  cmd: string;
  channels: Record<string, number>;
}

let streamCall: ((call: Call) => void) | null = null;
const deliver = (message: object) => window.__ZORVANE_IPC__!.deliver(JSON.stringify(message));

window.webkit = {
  messageHandlers: {
    ipc: {
      postMessage(text: string) {
        const call = JSON.parse(text) as Call;
        if (call.cmd === 'assist' || call.cmd === 'translate_text') streamCall?.(call);
        else setTimeout(() => deliver({ type: 'reply', id: call.id, ok: true, value: null }));
      },
    },
  },
};

// The app's modules read the bridge when they load.
const { AssistantTab } = await import('../panel/AssistantTab');
const { TranslationPopover } = await import('../reader/TranslationPopover');
const { AssistantStore } = await import('../stores/assistant');
const { ReaderStore } = await import('../stores/reader_store');
const { stream_command } = await import('../api/stream');

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const afterFrame = async () => {
  await frame();
  await new Promise((resolve) => setTimeout(resolve));
};

/** Channel messages of one answer, as JSON text made before the clock starts. */
function messages(call: Call, pieces: string[]): string[] {
  const id = call.channels.onEvent!;
  const events = [
    { type: 'started', provider: 'zorvane', model: 'bench-model', cached: false },
    ...pieces.map((text) => ({ type: 'delta', text })),
    { type: 'done', text: pieces.join(''), provider: 'zorvane', model: 'bench-model', cached: false },
  ];
  return [
    ...events.map((message, index) => JSON.stringify({ type: 'channel', id, index, message })),
    JSON.stringify({ type: 'reply', id: call.id, ok: true, value: null }),
  ];
}

/** Delivers the messages one task each, as the shell does, as fast as the page takes them. */
function stream(texts: string[]): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    let next = 0;
    channel.port1.onmessage = () => {
      window.__ZORVANE_IPC__!.deliver(texts[next++]!);
      if (next < texts.length) channel.port2.postMessage(0);
      else {
        channel.port1.close();
        resolve();
      }
    };
    channel.port2.postMessage(0);
  });
}

const holder = document.getElementById('root')!;
holder.style.cssText = 'position:fixed;inset:0';
const reactHost = document.createElement('div');
const plainHost = document.createElement('div');
holder.append(reactHost, plainHost);
const root = createRoot(reactHost);

/** The longest time between two animation frames while `work` runs: how long the page froze. */
async function longestFrameGap(work: () => Promise<void>): Promise<number> {
  let running = true;
  let longest = 0;
  let last = await frame();
  const watch = (async () => {
    while (running) {
      const now = await frame();
      longest = Math.max(longest, now - last);
      last = now;
    }
  })();
  await work();
  running = false;
  await watch;
  return longest;
}

/**
 * The floor's view: a plain box of the panel's width, or the popover's text, to which each delta is
 * appended as a text node of the last block; a blank line (kept at the end of its block, so the
 * text is laid out as in one element) starts the next block.
 */
function plainView(surface: 'assistant' | 'popover'): (delta: string) => void {
  plainHost.innerHTML =
    surface === 'assistant'
      ? '<div style="position:absolute;right:0;top:0;bottom:0;width:380px;overflow:auto">' +
        '<div class="markdown" style="white-space:pre-wrap;padding:12px"></div></div>'
      : '<div class="floating translation-popover" style="position:fixed;left:40px;top:60px">' +
        '<div class="popover-body"><div class="translation-text" dir="auto"></div></div></div>';
  const view = plainHost.querySelector<HTMLElement>('.markdown, .translation-text')!;
  const newBlock = () => view.appendChild(document.createElement('div'));
  let block = newBlock();
  let afterNewline = false;
  return (delta) => {
    let from = 0;
    for (let at = 0; at < delta.length; at++) {
      if (delta[at] !== '\n') afterNewline = false;
      else if (!afterNewline) afterNewline = true;
      else {
        block.append(delta.slice(from, at + 1));
        from = at + 1;
        block = newBlock();
        afterNewline = false;
      }
    }
    if (from < delta.length) block.append(delta.slice(from));
  };
}

async function run(side: 'ours' | 'plain', surface: 'assistant' | 'popover', pieces: string[]) {
  flushSync(() => root.render(null));
  plainHost.replaceChildren();
  AssistantStore.get().clear();
  ReaderStore.set({ popover: null, documentId: 'bench-book' });
  if (side === 'ours') {
    flushSync(() =>
      root.render(
        surface === 'assistant' ? (
          <aside className="ai-panel" style={{ position: 'absolute', right: 0, top: 0, bottom: 0 }}>
            <AssistantTab />
          </aside>
        ) : (
          <TranslationPopover />
        ),
      ),
    );
  }
  await afterFrame();

  let texts: string[] = [];
  const called = new Promise<void>((resolve) => {
    streamCall = (call) => {
      texts = messages(call, pieces);
      resolve();
    };
  });
  let done: () => boolean;
  if (side === 'ours' && surface === 'assistant') {
    AssistantStore.get().run(
      {
        documentId: 'bench-book',
        page: 1,
        kind: 'explain',
        sourceLanguage: 'de',
        targetLanguage: 'en',
        question: null,
        context: null,
        pageText: null,
        forceRefresh: false,
      },
      'A passage',
    );
    done = () => document.querySelector('.card footer.meta') !== null;
  } else if (side === 'ours') {
    ReaderStore.set({
      popover: {
        id: Math.random(),
        context: { selected: 'Ein Satz.', paragraph: 'Ein Satz.', before: '', after: '' },
        page: 1,
        rect: { top: 40, left: 40, bottom: 60, right: 200 },
        origin: 'selection',
      },
    });
    done = () => document.querySelector('.translation-popover .caret') === null;
  } else {
    const append = plainView(surface);
    let finished = false;
    void stream_command(
      surface === 'assistant' ? 'assist' : 'translate_text',
      {} as never,
      {
        onDelta: append,
        onDone: () => (finished = true),
        onError: () => (finished = true),
      },
    );
    done = () => finished;
  }
  await called;
  await frame();

  const start = performance.now();
  const gap = await longestFrameGap(async () => {
    await stream(texts);
    while (!done()) await frame();
    await afterFrame();
  });
  const ms = performance.now() - start;
  streamCall = null;
  return { ms, gap };
}

Object.assign(window, { benchRun: run });
