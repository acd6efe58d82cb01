// A transport for tests: records every call and answers from a script, the way the shell would
// (resolve with a value, reject with an error record or a refusal text, deliver channel messages
// before the reply).

import type { ChannelHandler, Transport } from './transport';

export interface ScriptedCall {
  cmd: string;
  args: Record<string, unknown>;
  channels: Record<string, ChannelHandler>;
}

/** Answers one call: return (or resolve with) the reply value, throw (or reject) the refusal. */
export type Script = (call: ScriptedCall) => unknown;

export class ScriptedTransport implements Transport {
  readonly calls: ScriptedCall[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly script: Script = () => null) {}

  async invoke(
    cmd: string,
    args: Record<string, unknown> = {},
    channels: Record<string, ChannelHandler> = {},
  ): Promise<unknown> {
    const call = { cmd, args, channels };
    this.calls.push(call);
    return await this.script(call);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }

  /** Delivers a native event to the page's listeners; dropped when there are none. */
  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
