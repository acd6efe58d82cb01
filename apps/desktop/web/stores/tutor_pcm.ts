// The tutor's audio on the wire: mono 16-bit little-endian PCM in base64, the microphone at
// 16 kHz and the tutor's voice at the rate its MIME type names.

export const WIRE_RATE = 16_000;
/** 100 ms of microphone audio at the wire rate: the least a chunk carries. */
export const CHUNK_SAMPLES = 1_600;
const DEFAULT_PLAYBACK_RATE = 24_000;

/** Averages each output sample over the input samples it covers; no upsampling. */
export function downsample(block: Float32Array, rate: number): Float32Array {
  if (rate <= WIRE_RATE) return block;
  const ratio = rate / WIRE_RATE;
  const n = block.length;
  const out = new Float32Array(Math.floor(n / ratio));
  for (let a = 0; a < out.length; a++) {
    const from = Math.floor(a * ratio);
    const to = Math.min(n, Math.floor((a + 1) * ratio));
    let sum = 0;
    for (let i = from; i < to; i++) sum += block[i]!;
    out[a] = to > from ? sum / (to - from) : 0;
  }
  return out;
}

/** The meter's level of one block: 0..1, a little more sensitive than the plain RMS. */
export function blockLevel(block: Float32Array): number {
  if (block.length === 0) return 0;
  let sum = 0;
  for (const s of block) sum += s * s;
  return Math.min(1, 6 * Math.sqrt(sum / block.length));
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const STEP = 0x8000;
  for (let i = 0; i < bytes.length; i += STEP) {
    binary += String.fromCharCode(...bytes.subarray(i, i + STEP));
  }
  return btoa(binary);
}

function fromBase64(data: string): Uint8Array {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Samples in -1..1 (clamped) as base64 of signed 16-bit little-endian integers. */
export function encodePcm16(samples: Float32Array): string {
  const view = new DataView(new ArrayBuffer(samples.length * 2));
  samples.forEach((sample, i) => {
    const s = Math.max(-1, Math.min(1, sample));
    view.setInt16(i * 2, Math.trunc(s < 0 ? s * 32_768 : s * 32_767), true);
  });
  return toBase64(new Uint8Array(view.buffer));
}

/** Base64 PCM16 back to samples in -1..1; a trailing odd byte is ignored. Throws on bad base64. */
export function decodePcm16(data: string): Float32Array {
  const bytes = fromBase64(data);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = new Float32Array(Math.floor(bytes.length / 2));
  for (let i = 0; i < out.length; i++) out[i] = view.getInt16(i * 2, true) / 32_768;
  return out;
}

/** The sample rate after "rate=" in an audio MIME type; 24 kHz when it names none. */
export function playbackRate(mimeType: unknown): number {
  if (typeof mimeType !== 'string') return DEFAULT_PLAYBACK_RATE;
  const match = /rate=(\d+)/i.exec(mimeType);
  const rate = match ? Number(match[1]) : NaN;
  return Number.isFinite(rate) && rate > 0 ? rate : DEFAULT_PLAYBACK_RATE;
}

/**
 * Collects downsampled blocks until a chunk's worth is there, then hands it on encoded; chunks
 * therefore end on block boundaries.
 */
export class ChunkCollector {
  private parts: Float32Array[] = [];
  private count = 0;

  constructor(private readonly onChunk: (base64: string) => void) {}

  add(samples: Float32Array): void {
    if (samples.length === 0) return;
    this.parts.push(samples);
    this.count += samples.length;
    if (this.count < CHUNK_SAMPLES) return;
    const joined = new Float32Array(this.count);
    let at = 0;
    for (const part of this.parts) {
      joined.set(part, at);
      at += part.length;
    }
    this.drop();
    this.onChunk(encodePcm16(joined));
  }

  drop(): void {
    this.parts = [];
    this.count = 0;
  }
}
