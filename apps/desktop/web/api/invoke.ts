// The one road to the native commands. Calls run concurrently and in no particular order: no
// time-out, no retry, no queue. The only shared state is the "used" signal target.

import { firstCodePoints } from '../text/code_points';
import { normalizeError } from './errors';
import { transport, type ChannelHandler } from './transport';

/**
 * A per-call message pipe. Put one in the argument object (under `onEvent`) with its handler set;
 * the shell delivers the native side's messages to the handler one at a time, in order.
 */
export class Channel<T = unknown> {
  constructor(readonly onmessage: (message: T) => void) {}
}

export type CommandArgs = Record<string, unknown>;

/**
 * Calls a native command with one argument object and resolves with its JSON result (null when
 * it returns nothing; an ArrayBuffer for a raw-bytes answer). Rejects with the normalised error
 * record.
 */
export async function invoke_command<T = unknown>(
  name: string,
  args: CommandArgs = {},
): Promise<T> {
  const { plain, channels } = splitChannels(args);
  try {
    return (await (channels
      ? transport().invoke(name, plain, channels)
      : transport().invoke(name, plain))) as T;
  } catch (error) {
    throw normalizeError(error);
  }
}

// Channels travel beside the arguments, not inside them: the shell registers each under an id.
function splitChannels(args: CommandArgs): {
  plain: CommandArgs;
  channels: Record<string, ChannelHandler> | undefined;
} {
  let channels: Record<string, ChannelHandler> | undefined;
  const plain: CommandArgs = {};
  for (const [key, value] of Object.entries(args)) {
    if (value instanceof Channel) {
      channels ??= {};
      const channel = value;
      channels[key] = (message) => channel.onmessage(message);
    } else {
      plain[key] = value;
    }
  }
  return { plain, channels };
}

export type LogLevel = 'warn' | 'error';

const LOG_MESSAGE_LIMIT = 2000;

/**
 * Writes one line to the native log. Fire and forget: nothing waits for it and its failures never
 * surface (a failing log line must not cause another one).
 */
export function client_log(level: LogLevel, message: string): void {
  try {
    transport()
      .invoke('client_log', { level, message: firstCodePoints(message, LOG_MESSAGE_LIMIT) })
      .catch(() => undefined);
  } catch {
    // No transport at all: nowhere to log to.
  }
}

/**
 * Fires a plain "used" event each time an AI answer reaches the front end: every resolved word
 * analysis or page-image translation, and every stream that ends with "done".
 */
export const usedSignal = new EventTarget();

export function fireUsed(): void {
  usedSignal.dispatchEvent(new Event('used'));
}
