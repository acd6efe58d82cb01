import { describe, expect, it, vi } from 'vitest';
import { BridgeTransport } from './transport';

interface Posted {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  channels: Record<string, number>;
}

// The native side as the page sees it: what was posted, and a way to answer.
function bridge(fetchBytes?: (path: string) => Promise<ArrayBuffer>) {
  const posted: Posted[] = [];
  const transport = new BridgeTransport((text) => posted.push(JSON.parse(text) as Posted), fetchBytes);
  const send = (message: unknown) => transport.deliver(JSON.stringify(message));
  return { transport, posted, send };
}

describe('BridgeTransport', () => {
  it('posts one call message per invoke, with channels apart from the arguments', () => {
    const { transport, posted } = bridge();
    void transport.invoke('get_settings');
    void transport.invoke('translate_text', { req: { text: 'a' } }, { onEvent: () => undefined });
    expect(posted).toEqual([
      { id: 1, cmd: 'get_settings', args: {}, channels: {} },
      { id: 2, cmd: 'translate_text', args: { req: { text: 'a' } }, channels: { onEvent: 1 } },
    ]);
  });

  it('resolves with the value, null when there is none, and rejects with the error as received', async () => {
    const { transport, send } = bridge();
    const value = transport.invoke('a');
    const none = transport.invoke('b');
    const record = transport.invoke('c');
    const refusal = transport.invoke('d');
    send({ type: 'reply', id: 2, ok: true });
    send({ type: 'reply', id: 1, ok: true, value: { x: 1 } });
    send({ type: 'reply', id: 3, ok: false, error: { kind: 'offline', message: 'm', retryable: true } });
    send({ type: 'reply', id: 4, ok: false, error: 'Command d not found' });
    await expect(value).resolves.toEqual({ x: 1 });
    await expect(none).resolves.toBeNull();
    await expect(record).rejects.toEqual({ kind: 'offline', message: 'm', retryable: true });
    await expect(refusal).rejects.toBe('Command d not found');
  });

  it('delivers channel messages in index order, holding back early ones, and ends the channel at the reply', async () => {
    const { transport, posted, send } = bridge();
    const seen: unknown[] = [];
    const call = transport.invoke('download_book', {}, { onEvent: (m) => seen.push(m) });
    const channel = posted[0]!.channels.onEvent;
    send({ type: 'channel', id: channel, index: 1, message: 'b' });
    expect(seen).toEqual([]);
    send({ type: 'channel', id: channel, index: 0, message: 'a' });
    send({ type: 'channel', id: channel, index: 0, message: 'a again' });
    send({ type: 'channel', id: channel, index: 3, message: 'd' });
    expect(seen).toEqual(['a', 'b']);
    send({ type: 'reply', id: posted[0]!.id, ok: true, value: 1 });
    // A message whose predecessor never came is still handed over, before the call ends.
    expect(seen).toEqual(['a', 'b', 'd']);
    send({ type: 'channel', id: channel, index: 4, message: 'late' });
    await expect(call).resolves.toBe(1);
    expect(seen).toEqual(['a', 'b', 'd']);
  });

  it('fetches a raw-bytes reply once from its path', async () => {
    const buffer = new Uint8Array([1, 2, 3]).buffer;
    const fetchBytes = vi.fn(async () => buffer);
    const { transport, send } = bridge(fetchBytes);
    const call = transport.invoke('read_document_bytes', { id: 'd' });
    send({ type: 'reply', id: 1, ok: true, bytes: '/__ipc/bytes/t1' });
    await expect(call).resolves.toBe(buffer);
    expect(fetchBytes).toHaveBeenCalledExactlyOnceWith('/__ipc/bytes/t1');

    const failing = bridge(async () => {
      throw new Error('raw reply /__ipc/bytes/t2 answered 404');
    });
    const lost = failing.transport.invoke('read_document_bytes', { id: 'd' });
    failing.send({ type: 'reply', id: 1, ok: true, bytes: '/__ipc/bytes/t2' });
    await expect(lost).rejects.toBe('raw reply /__ipc/bytes/t2 answered 404');
  });

  it('hands events to the listeners present, and drops them when there are none', () => {
    const { transport, send } = bridge();
    send({ type: 'event', event: 'files-opened', payload: null });
    const first = vi.fn();
    const second = vi.fn();
    const removeFirst = transport.listen('files-opened', first);
    transport.listen('files-opened', second);
    send({ type: 'event', event: 'files-opened', payload: null });
    removeFirst();
    send({ type: 'event', event: 'files-opened', payload: { n: 2 } });
    send({ type: 'event', event: 'sync-applied', payload: {} });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second.mock.calls).toEqual([[null], [{ n: 2 }]]);
  });

  it('keeps other listeners going when one throws', () => {
    vi.useFakeTimers();
    try {
      const { transport, send } = bridge();
      const after = vi.fn();
      transport.listen('e', () => {
        throw new Error('listener bug');
      });
      transport.listen('e', after);
      send({ type: 'event', event: 'e', payload: 1 });
      expect(after).toHaveBeenCalledWith(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('ignores malformed messages and replies to unknown calls', async () => {
    const { transport, send } = bridge();
    const call = transport.invoke('a');
    transport.deliver('not json');
    transport.deliver('null');
    send({ type: 'reply', id: 99, ok: true, value: 1 });
    send({ type: 'channel', id: 99, index: 0, message: 1 });
    send({ type: 'other' });
    send({ type: 'reply', id: 1, ok: true, value: 'mine' });
    await expect(call).resolves.toBe('mine');
  });

  it('rejects with the text of a failed post', async () => {
    const transport = new BridgeTransport(() => {
      throw new Error('the native bridge is not available');
    });
    await expect(transport.invoke('get_settings')).rejects.toBe('the native bridge is not available');
  });
});
