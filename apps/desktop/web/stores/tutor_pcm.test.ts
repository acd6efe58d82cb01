import { describe, expect, it } from 'vitest';
import { ChunkCollector, decodePcm16, downsample, encodePcm16, playbackRate } from './tutor_pcm';

const bytesOf = (base64: string) => [...Buffer.from(base64, 'base64')];

describe('tutor PCM', () => {
  it('downsamples by averaging the input samples each output sample covers', () => {
    const block = Float32Array.from([0, 0.3, 0.6, 0.9, 0.3, 0.3, 1]);
    expect([...downsample(block, 48_000)].map((v) => +v.toFixed(4))).toEqual([0.3, 0.5]);
    // 44.1 kHz: ratio 2.75625, so 11 samples give 3, over inputs 0..1, 2..4 and 5..7.
    const ramp = Float32Array.from({ length: 11 }, (_, i) => i);
    expect([...downsample(ramp, 44_100)]).toEqual([0.5, 3, 6]);
    expect(downsample(block, 16_000)).toBe(block);
    expect(downsample(block, 8_000)).toBe(block);
  });

  it.each([
    [[0], [0, 0]],
    [[1], [0xff, 0x7f]],
    [[-1], [0x00, 0x80]],
    [[2, -3], [0xff, 0x7f, 0x00, 0x80]],
    [[0.5], [0xff, 0x3f]],
    [[-0.5], [0x00, 0xc0]],
    [[0.00002], [0, 0]],
  ])('writes %j as little-endian 16-bit %j', (samples, bytes) => {
    expect(bytesOf(encodePcm16(Float32Array.from(samples)))).toEqual(bytes);
  });

  it('reads PCM16 back, ignoring a trailing odd byte', () => {
    expect([...decodePcm16(Buffer.from([0x00, 0x80, 0x00, 0x40, 0x7f]).toString('base64'))]).toEqual([-1, 0.5]);
    expect(decodePcm16('')).toHaveLength(0);
    expect(() => decodePcm16('@@not base64@@')).toThrow();
  });

  it.each([
    ['audio/pcm;rate=16000', 16_000],
    ['audio/pcm; rate=24000', 24_000],
    ['audio/pcm', 24_000],
    [undefined, 24_000],
    ['audio/pcm;rate=0', 24_000],
  ])('plays %s at %i Hz', (mime, rate) => {
    expect(playbackRate(mime)).toBe(rate);
  });

  it('hands on chunks of at least 100 ms that end on block boundaries', () => {
    const chunks: number[] = [];
    const collector = new ChunkCollector((base64) => chunks.push(bytesOf(base64).length / 2));
    const block = new Float32Array(682);
    collector.add(block);
    collector.add(block);
    expect(chunks).toEqual([]);
    collector.add(block);
    expect(chunks).toEqual([2_046]);
    collector.add(block);
    collector.drop();
    collector.add(block);
    collector.add(block);
    expect(chunks).toEqual([2_046]);
    collector.add(new Float32Array(0));
    collector.add(block);
    expect(chunks).toEqual([2_046, 2_046]);
  });
});
