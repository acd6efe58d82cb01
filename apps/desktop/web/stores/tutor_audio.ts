// The tutor's sound in the web view: one shared playback context that user gestures unlock, the
// queue that plays the tutor's voice without gaps, and the microphone capture that turns the
// device's blocks into 16 kHz PCM16 chunks.

import { blockLevel, ChunkCollector, decodePcm16, downsample, playbackRate } from './tutor_pcm';

export interface TutorPlayer {
  /** Queues one chunk (base64 PCM16) at the rate its MIME type names. */
  add(data: string, mimeType: unknown): void;
  /** Stops everything queued or playing. */
  clear(): void;
}

export interface TutorMicrophone {
  setMuted(muted: boolean): void;
  close(): void;
}

/** What the tutor store needs of the sound hardware; tests provide their own. */
export interface TutorAudio {
  unlock(): void;
  createPlayer(onChange: (playing: boolean) => void, onBlocked: () => void): TutorPlayer;
  startMicrophone(
    onChunk: (base64: string) => void,
    onLevel: (level: number) => void,
  ): Promise<TutorMicrophone>;
}

const BLOCK_FRAMES = 2_048;
const SCHEDULE_AHEAD_S = 0.05;
const UNLOCK_WAIT_MS = 300;

let shared: AudioContext | null = null;

function resumeShared(): void {
  if (shared && shared.state !== 'running') void shared.resume().catch(() => undefined);
}

function playbackContext(): AudioContext {
  if (!shared) {
    shared = new AudioContext();
    // The web view only lets sound start after a gesture; any later gesture may unlock it.
    const options = { capture: true, passive: true } as const;
    for (const type of ['pointerdown', 'keydown', 'touchend']) {
      window.addEventListener(type, resumeShared, options);
    }
  }
  resumeShared();
  return shared;
}

function waitRunning(context: AudioContext, ms: number): Promise<boolean> {
  if (context.state === 'running') return Promise.resolve(true);
  return Promise.race([
    context.resume().then(
      () => (context.state as AudioContextState) === 'running',
      () => false,
    ),
    new Promise<boolean>((resolve) => setTimeout(() => resolve(context.state === 'running'), ms)),
  ]);
}

class LiveAudioPlayer implements TutorPlayer {
  private sources = new Set<AudioBufferSourceNode>();
  private playHead = 0;
  private checking = false;

  constructor(
    private readonly onChange: (playing: boolean) => void,
    private readonly onBlocked: () => void,
  ) {}

  add(data: string, mimeType: unknown): void {
    const context = playbackContext();
    if (context.state !== 'running' && !this.checking) {
      this.checking = true;
      void waitRunning(context, UNLOCK_WAIT_MS).then((running) => {
        this.checking = false;
        if (!running) this.onBlocked();
      });
    }
    let samples: Float32Array;
    try {
      samples = decodePcm16(data);
    } catch {
      return;
    }
    if (samples.length === 0) return;
    const buffer = context.createBuffer(1, samples.length, playbackRate(mimeType));
    buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, 0);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const at = Math.max(this.playHead, context.currentTime + SCHEDULE_AHEAD_S);
    this.playHead = at + buffer.duration;
    source.onended = () => {
      this.sources.delete(source);
      if (this.sources.size === 0) this.onChange(false);
    };
    const first = this.sources.size === 0;
    this.sources.add(source);
    source.start(at);
    if (first) this.onChange(true);
  }

  clear(): void {
    const playing = this.sources.size > 0;
    for (const source of this.sources) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Never started: nothing to stop.
      }
    }
    this.sources.clear();
    this.playHead = 0;
    if (playing) this.onChange(false);
  }
}

async function startMicrophone(
  onChunk: (base64: string) => void,
  onLevel: (level: number) => void,
): Promise<TutorMicrophone> {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: {
      channelCount: 1,
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
    },
  });
  let context: AudioContext;
  try {
    context = new AudioContext();
  } catch (error) {
    for (const track of stream.getTracks()) track.stop();
    throw error;
  }
  const source = context.createMediaStreamSource(stream);
  const processor = context.createScriptProcessor(BLOCK_FRAMES, 1, 1);
  const collector = new ChunkCollector(onChunk);
  let muted = false;
  let closed = false;
  processor.onaudioprocess = (event) => {
    if (closed) return;
    const block = event.inputBuffer.getChannelData(0);
    onLevel(muted ? 0 : blockLevel(block));
    if (muted) return;
    collector.add(downsample(Float32Array.from(block), context.sampleRate));
  };
  source.connect(processor);
  // The node only runs while connected to an output; it writes silence there.
  processor.connect(context.destination);
  void context.resume().catch(() => undefined);
  return {
    setMuted(next) {
      muted = next;
      collector.drop();
    },
    close() {
      if (closed) return;
      closed = true;
      processor.onaudioprocess = null;
      source.disconnect();
      processor.disconnect();
      for (const track of stream.getTracks()) track.stop();
      void context.close().catch(() => undefined);
    },
  };
}

export const webAudio: TutorAudio = {
  unlock: () => void playbackContext(),
  createPlayer: (onChange, onBlocked) => new LiveAudioPlayer(onChange, onBlocked),
  startMicrophone,
};
