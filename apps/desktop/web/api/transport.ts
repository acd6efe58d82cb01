// The page side of the bridge to the native shell.
//
// Invariants: every call gets a fresh id and waits for exactly one reply with that id; its channel
// handlers live from the call until its reply, and receive their messages in index order (a message
// that arrives early waits for the missing ones). Native events go to the listeners present when
// they arrive; with no listener they are dropped. Nothing is retried and nothing times out.

export type ChannelHandler = (message: unknown) => void;

export interface Transport {
  // Resolves with the JSON value, or an ArrayBuffer for a raw-bytes reply; rejects with the error
  // value as received (record object or string).
  invoke(
    cmd: string,
    args?: Record<string, unknown>,
    channels?: Record<string, ChannelHandler>,
  ): Promise<unknown>;
  // Registers a listener for a native event; returns the function that removes it.
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

/** What the native side calls, one message (JSON text) at a time. */
export interface NativeBridgeGlobal {
  deliver(message: string): void;
  invoke: Transport['invoke'];
  listen: Transport['listen'];
}

declare global {
  interface Window {
    __ZORVANE_IPC__?: NativeBridgeGlobal;
    webkit?: { messageHandlers?: { ipc?: { postMessage(text: string): void } } };
  }
}

type NativeMessage =
  | { type: 'reply'; id: number; ok: true; value?: unknown; bytes?: string }
  | { type: 'reply'; id: number; ok: false; error: unknown }
  | { type: 'channel'; id: number; index: number; message: unknown }
  | { type: 'event'; event: string; payload: unknown };

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  channelIds: number[];
}

class ChannelState {
  private next = 0;
  private readonly early = new Map<number, unknown>();

  constructor(private readonly handler: ChannelHandler) {}

  receive(index: number, message: unknown): void {
    if (index < this.next) return; // already delivered
    this.early.set(index, message);
    while (this.early.has(this.next)) {
      const ready = this.early.get(this.next);
      this.early.delete(this.next);
      this.next += 1;
      this.handler(ready);
    }
  }

  /** At the reply: whatever waited for a message that never came, in index order. */
  flush(): void {
    for (const index of [...this.early.keys()].sort((a, b) => a - b)) {
      const message = this.early.get(index);
      this.early.delete(index);
      this.handler(message);
    }
  }
}

/** The bridge over a post function; exported for tests, the page uses nativeTransport(). */
export class BridgeTransport implements Transport {
  private nextCallId = 1;
  private nextChannelId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly channels = new Map<number, ChannelState>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(
    private readonly post: (text: string) => void,
    private readonly fetchBytes: (path: string) => Promise<ArrayBuffer> = fetchArrayBuffer,
  ) {}

  invoke(
    cmd: string,
    args: Record<string, unknown> = {},
    channels: Record<string, ChannelHandler> = {},
  ): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const id = this.nextCallId++;
      const channelIds: Record<string, number> = {};
      for (const [key, handler] of Object.entries(channels)) {
        const channelId = this.nextChannelId++;
        this.channels.set(channelId, new ChannelState(handler));
        channelIds[key] = channelId;
      }
      const call = { resolve, reject, channelIds: Object.values(channelIds) };
      this.pending.set(id, call);
      try {
        this.post(JSON.stringify({ id, cmd, args, channels: channelIds }));
      } catch (error) {
        this.finish(id, call);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // One registration per call, even for the same function twice.
    const wrapped = (payload: unknown) => handler(payload);
    set.add(wrapped);
    return () => {
      set.delete(wrapped);
      if (set.size === 0 && this.listeners.get(event) === set) this.listeners.delete(event);
    };
  }

  /** One message from the native side. Malformed messages are ignored. */
  deliver(text: string): void {
    let message: NativeMessage;
    try {
      message = JSON.parse(text) as NativeMessage;
    } catch {
      return;
    }
    if (typeof message !== 'object' || message === null) return;
    switch (message.type) {
      case 'reply':
        this.reply(message);
        break;
      case 'channel':
        this.channels.get(message.id)?.receive(message.index, message.message);
        break;
      case 'event':
        for (const handler of [...(this.listeners.get(message.event) ?? [])]) {
          try {
            handler(message.payload);
          } catch (error) {
            // One failing listener must not keep the event from the others; the error still
            // reaches the page's uncaught-error handler.
            setTimeout(() => {
              throw error;
            });
          }
        }
        break;
    }
  }

  private reply(message: Extract<NativeMessage, { type: 'reply' }>): void {
    const call = this.pending.get(message.id);
    if (!call) return;
    this.finish(message.id, call);
    if (!message.ok) {
      call.reject(message.error);
    } else if (typeof message.bytes === 'string') {
      this.fetchBytes(message.bytes).then(call.resolve, (error: unknown) =>
        call.reject(error instanceof Error ? error.message : String(error)),
      );
    } else {
      call.resolve(message.value ?? null);
    }
  }

  private finish(id: number, call: PendingCall): void {
    this.pending.delete(id);
    for (const channelId of call.channelIds) {
      this.channels.get(channelId)?.flush();
      this.channels.delete(channelId);
    }
  }
}

async function fetchArrayBuffer(path: string): Promise<ArrayBuffer> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`raw reply ${path} answered ${response.status}`);
  return await response.arrayBuffer();
}

let native: BridgeTransport | undefined;

/** The WebKit bridge: posts to the "ipc" message handler, receives through window.__ZORVANE_IPC__. */
export function nativeTransport(): Transport {
  if (native) return native;
  const bridge = new BridgeTransport((text) => {
    const handler = window.webkit?.messageHandlers?.ipc;
    if (!handler) throw new Error('the native bridge is not available');
    handler.postMessage(text);
  });
  native = bridge;
  window.__ZORVANE_IPC__ = {
    deliver: (message) => bridge.deliver(message),
    invoke: (cmd, args, channels) => bridge.invoke(cmd, args, channels),
    listen: (event, handler) => bridge.listen(event, handler),
  };
  return bridge;
}

let current: Transport | undefined;

export function setTransport(t: Transport): void {
  current = t;
}

export function transport(): Transport {
  current ??= nativeTransport();
  return current;
}
