import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, client_log, invoke_command } from './invoke';
import { ScriptedTransport } from './scripted_transport';
import { setTransport, type Transport } from './transport';

function install(script?: ConstructorParameters<typeof ScriptedTransport>[0]): ScriptedTransport {
  const scripted = new ScriptedTransport(script);
  setTransport(scripted);
  return scripted;
}

describe('invoke_command', () => {
  it('sends one argument object, an empty one for a command without arguments', async () => {
    const scripted = install(({ cmd }) => (cmd === 'get_settings' ? { reading: {} } : null));
    await expect(invoke_command('get_settings')).resolves.toEqual({ reading: {} });
    await expect(invoke_command('list_notes', { documentId: 'd1' })).resolves.toBeNull();
    expect(scripted.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['get_settings', {}],
      ['list_notes', { documentId: 'd1' }],
    ]);
  });

  it('rejects with the normalised record', async () => {
    install(({ cmd }) => {
      if (cmd === 'list_document') throw 'Command list_document not found';
      return Promise.reject({ kind: 'offline', message: 'offline text' });
    });
    await expect(invoke_command('list_document')).rejects.toEqual({
      kind: 'internal',
      message: 'Command list_document not found',
      retryable: false,
    });
    await expect(invoke_command('remote_config')).rejects.toEqual({
      kind: 'offline',
      message: 'offline text',
    });
  });

  it('turns a transport that throws before the call into a rejected record', async () => {
    const broken: Transport = {
      invoke: () => {
        throw new Error('no bridge');
      },
      listen: () => () => undefined,
    };
    setTransport(broken);
    await expect(invoke_command('get_settings')).rejects.toEqual({
      kind: 'internal',
      message: 'no bridge',
      retryable: false,
    });
  });

  it('moves channel arguments out of the arguments and delivers their messages', async () => {
    const scripted = install(({ channels }) => {
      channels.onEvent?.({ n: 1 });
      channels.onEvent?.({ n: 2 });
      return 'done';
    });
    const seen: unknown[] = [];
    const result = await invoke_command('download_book', {
      book: { id: 'b' },
      onEvent: new Channel((m) => seen.push(m)),
    });
    expect(result).toBe('done');
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
    expect(scripted.calls[0]?.args).toEqual({ book: { id: 'b' } });
    expect(Object.keys(scripted.calls[0]?.channels ?? {})).toEqual(['onEvent']);
  });
});

describe('client_log', () => {
  afterEach(() => vi.restoreAllMocks());

  it('sends at most the first 2000 characters, never half a surrogate pair', async () => {
    const scripted = install();
    client_log('warn', 'x'.repeat(2500));
    client_log('error', 'y'.repeat(1999) + '😀tail');
    client_log('warn', 'short');
    await Promise.resolve();
    const sent = scripted.calls.map((c) => c.args);
    expect(sent[0]).toEqual({ level: 'warn', message: 'x'.repeat(2000) });
    expect(sent[1]).toEqual({ level: 'error', message: 'y'.repeat(1999) + '😀' });
    expect(sent[2]).toEqual({ level: 'warn', message: 'short' });
  });

  it('never surfaces a failure, rejected or thrown', async () => {
    install(() => Promise.reject('Command client_log not found'));
    expect(() => client_log('error', 'a')).not.toThrow();
    setTransport({
      invoke: () => {
        throw new Error('no bridge');
      },
      listen: () => () => undefined,
    });
    expect(() => client_log('error', 'b')).not.toThrow();
    // An unhandled rejection would fail this file when the microtasks run.
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});
