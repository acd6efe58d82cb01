// Folds the channel messages of a streamed AI command into four callbacks. Exactly one of onDone
// and onError ends a stream from the caller's point of view: a rejection of the call after a "done"
// or "error" message is dropped. Deltas after "done" are passed on; callers guard their own state.

import { normalizeError, type ErrorRecord } from './errors';
import { Channel, fireUsed, invoke_command } from './invoke';
import type { AssistRequest, TranslateRequest } from './types';

export interface StreamStarted {
  type: 'started';
  provider: string;
  model: string;
  cached: boolean;
}

export interface StreamDelta {
  type: 'delta';
  text: string;
}

export interface StreamDone {
  type: 'done';
  text: string;
  provider: string;
  model: string;
  cached: boolean;
}

export interface StreamError {
  type: 'error';
  error: ErrorRecord;
}

export type StreamEvent = StreamStarted | StreamDelta | StreamDone | StreamError;

export const UNFINISHED_STREAM: ErrorRecord = {
  kind: 'internal',
  message: 'The answer stopped before it was finished.',
  retryable: false,
};

export interface StreamHandlers {
  onStart?: (message: StreamStarted) => void;
  onDelta: (text: string) => void;
  onDone: (message: StreamDone) => void;
  onError: (error: ErrorRecord) => void;
}

export interface StreamRequests {
  assist: AssistRequest;
  translate_text: TranslateRequest;
}

/**
 * Sends a streamed command with {req, onEvent} and resolves once the call has ended and the
 * handler that ends the stream has run. Never rejects: failures go to onError.
 */
export async function stream_command<C extends keyof StreamRequests>(
  name: C,
  req: StreamRequests[C],
  handlers: StreamHandlers,
): Promise<void> {
  let finished = false;
  const onEvent = new Channel<StreamEvent>((message) => {
    switch (message?.type) {
      case 'started':
        handlers.onStart?.(message);
        break;
      case 'delta':
        handlers.onDelta(message.text);
        break;
      case 'done':
        finished = true;
        fireUsed();
        handlers.onDone(message);
        break;
      case 'error':
        finished = true;
        handlers.onError(normalizeError(message.error));
        break;
      default:
        break;
    }
  });
  try {
    await invoke_command(name, { req, onEvent });
  } catch (error) {
    if (!finished) handlers.onError(normalizeError(error));
    return;
  }
  // A call that ended without either closing message would otherwise leave its caller waiting.
  if (!finished) handlers.onError(UNFINISHED_STREAM);
}
