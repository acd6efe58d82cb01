import { describe, expect, it, vi } from 'vitest';
import { installHiddenFrames } from './hidden_frames';

function host(visibility: string) {
  const native = { request: vi.fn(() => 7), cancel: vi.fn() };
  const h = {
    document: { visibilityState: visibility },
    requestAnimationFrame: native.request as (cb: FrameRequestCallback) => number,
    cancelAnimationFrame: native.cancel as (id: number) => void,
    performance: { now: () => 1234.5 },
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms) as unknown as number,
    clearTimeout: (id: number) => clearTimeout(id),
  };
  return { h, native };
}

describe('installHiddenFrames', () => {
  it('serves frames from a timer with negative ids while hidden', () => {
    vi.useFakeTimers();
    const { h, native } = host('hidden');
    installHiddenFrames(h);
    const times: number[] = [];
    const a = h.requestAnimationFrame((t) => times.push(t));
    const b = h.requestAnimationFrame((t) => times.push(t));
    expect([a, b]).toEqual([-1, -2]);
    h.cancelAnimationFrame(b);
    vi.advanceTimersByTime(16);
    expect(times).toEqual([1234.5]);
    expect(native.request).not.toHaveBeenCalled();
    expect(native.cancel).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('passes requests to the web view while visible, and installs once', () => {
    const { h, native } = host('visible');
    installHiddenFrames(h);
    const patched = h.requestAnimationFrame;
    installHiddenFrames(h);
    expect(h.requestAnimationFrame).toBe(patched);
    expect(h.requestAnimationFrame(() => undefined)).toBe(7);
    h.cancelAnimationFrame(7);
    expect(native.cancel).toHaveBeenCalledWith(7);
  });
});
