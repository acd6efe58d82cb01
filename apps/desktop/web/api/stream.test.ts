import { beforeEach, describe, expect, it } from 'vitest';
import type { ErrorRecord } from './errors';
import { usedSignal } from './invoke';
import { ScriptedTransport } from './scripted_transport';
import { stream_command, UNFINISHED_STREAM, type StreamEvent, type StreamHandlers } from './stream';
import { setTransport } from './transport';
import type { TranslateRequest } from './types';

const req: TranslateRequest = {
  documentId: 'doc-1',
  page: 3,
  sourceLanguage: 'de',
  targetLanguage: 'en',
  style: 'natural',
  context: { selected: 'Haus', paragraph: null, before: null, after: null, wholePage: false },
};

const started = { type: 'started', provider: 'zorvane', model: 'm', cached: false } as const;
const done = {
  type: 'done',
  text: 'house',
  provider: 'zorvane',
  model: 'm',
  cached: false,
} as const;
const offline: ErrorRecord = { kind: 'offline', message: 'offline text', retryable: true };

type Reply = { resolve: unknown } | { reject: unknown };

// The shell's order: every channel message of a call, then its reply.
function scriptStream(messages: unknown[], reply: Reply) {
  const scripted = new ScriptedTransport(({ channels }) => {
    for (const message of messages) channels.onEvent?.(message);
    return 'resolve' in reply ? reply.resolve : Promise.reject(reply.reject);
  });
  setTransport(scripted);
  return scripted;
}

// Records the handler calls in order, as one log.
function recorder() {
  const log: unknown[][] = [];
  const handlers: StreamHandlers = {
    onStart: (m) => log.push(['start', m.model]),
    onDelta: (text) => log.push(['delta', text]),
    onDone: (m) => log.push(['done', m.text, m.cached]),
    onError: (e) => log.push(['error', e]),
  };
  return { log, handlers };
}

let used = 0;
beforeEach(() => {
  used = 0;
});
usedSignal.addEventListener('used', () => used++);

describe('stream_command', () => {
  it('sends {req, onEvent} with onEvent as a channel', async () => {
    const scripted = scriptStream([started, done], { resolve: null });
    await stream_command('translate_text', req, recorder().handlers);
    expect(scripted.calls[0]?.cmd).toBe('translate_text');
    expect(scripted.calls[0]?.args).toEqual({ req });
    expect(Object.keys(scripted.calls[0]?.channels ?? {})).toEqual(['onEvent']);
  });

  it.each<{
    name: string;
    messages: unknown[];
    reply: Reply;
    log: unknown[][];
    used: number;
  }>([
    {
      name: 'a streamed answer',
      messages: [started, { type: 'delta', text: 'ho' }, { type: 'delta', text: 'use' }, done],
      reply: { resolve: null },
      log: [['start', 'm'], ['delta', 'ho'], ['delta', 'use'], ['done', 'house', false]],
      used: 1,
    },
    {
      name: 'a cached answer (started and done only)',
      messages: [{ ...started, cached: true }, { ...done, cached: true }],
      reply: { resolve: null },
      log: [['start', 'm'], ['done', 'house', true]],
      used: 1,
    },
    {
      name: 'an error message followed by the rejection',
      messages: [started, { type: 'error', error: offline }],
      reply: { reject: offline },
      log: [['start', 'm'], ['error', offline]],
      used: 0,
    },
    {
      name: 'a rejection without any message (a shell refusal)',
      messages: [],
      reply: { reject: 'Command assist not allowed' },
      log: [
        ['error', { kind: 'internal', message: 'Command assist not allowed', retryable: false }],
      ],
      used: 0,
    },
    {
      name: 'a rejection with nothing at all',
      messages: [],
      reply: { reject: undefined },
      log: [['error', { kind: 'internal', message: 'undefined', retryable: false }]],
      used: 0,
    },
    {
      name: 'a rejection after done',
      messages: [done],
      reply: { reject: offline },
      log: [['done', 'house', false]],
      used: 1,
    },
    {
      name: 'a call that resolves after deltas without done or error',
      messages: [started, { type: 'delta', text: 'ho' }],
      reply: { resolve: null },
      log: [['start', 'm'], ['delta', 'ho'], ['error', UNFINISHED_STREAM]],
      used: 0,
    },
    {
      name: 'messages of other types, a delta after done and a second done',
      messages: [{ type: 'progress' }, null, done, { type: 'delta', text: 'late' }, done],
      reply: { resolve: null },
      log: [['done', 'house', false], ['delta', 'late'], ['done', 'house', false]],
      used: 2,
    },
  ])('folds $name', async ({ messages, reply, log: expected, used: expectedUsed }) => {
    scriptStream(messages, reply);
    const { log, handlers } = recorder();
    await expect(stream_command('assist', req as never, handlers)).resolves.toBeUndefined();
    expect(log).toEqual(expected);
    expect(used).toBe(expectedUsed);
  });

  it('fires "used" before onDone runs', async () => {
    scriptStream([done], { resolve: null });
    let usedAtDone = -1;
    await stream_command('translate_text', req, {
      onDelta: () => undefined,
      onDone: () => (usedAtDone = used),
      onError: () => undefined,
    });
    expect(usedAtDone).toBe(1);
  });

  it('works without onStart', async () => {
    scriptStream([started, done] satisfies StreamEvent[], { resolve: null });
    const texts: string[] = [];
    await stream_command('translate_text', req, {
      onDelta: () => undefined,
      onDone: (m) => texts.push(m.text),
      onError: () => undefined,
    });
    expect(texts).toEqual(['house']);
  });
});
