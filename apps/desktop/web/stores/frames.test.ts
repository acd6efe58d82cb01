import { describe, expect, it } from 'vitest';
import { createStore, subscribeByFrame } from './create_store';
import { frameBatch, type FrameClock } from './frames';

/** A clock whose frames run when the test says so. */
function fakeClock() {
  let next = 1;
  const frames = new Map<number, () => void>();
  const clock: FrameClock = {
    request: (run) => {
      frames.set(next, run);
      return next++;
    },
    cancel: (id) => void frames.delete(id),
  };
  const tick = () => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((run) => run());
  };
  return { clock, tick, waiting: () => frames.size };
}

describe('frameBatch', () => {
  it('runs only the latest work, once, at the next frame', () => {
    const { clock, tick, waiting } = fakeClock();
    const batch = frameBatch(clock);
    const ran: number[] = [];
    for (let i = 0; i < 50; i++) batch.schedule(() => ran.push(i));
    expect(waiting()).toBe(1);
    expect(ran).toEqual([]);
    tick();
    expect(ran).toEqual([49]);
    tick();
    expect(ran).toEqual([49]);
  });

  it('flushes pending work at once and drops it on cancel', () => {
    const { clock, tick } = fakeClock();
    const batch = frameBatch(clock);
    const ran: string[] = [];
    batch.schedule(() => ran.push('flushed'));
    batch.flush();
    batch.schedule(() => ran.push('cancelled'));
    batch.cancel();
    tick();
    expect(ran).toEqual(['flushed']);
  });
});

describe('subscribeByFrame', () => {
  it('reports a burst of changes once per frame with the latest state, and nothing after unsubscribing', () => {
    const { clock, tick } = fakeClock();
    const store = createStore(() => ({ text: '' }));
    const seen: string[] = [];
    const off = subscribeByFrame(store, () => seen.push(store.get().text), clock);
    tick(); // the first reading after subscribing
    for (const piece of ['a', 'b', 'c', 'd']) store.set((s) => ({ text: s.text + piece }));
    tick();
    store.set({ text: 'abcde' });
    tick();
    tick();
    off();
    store.set({ text: 'late' });
    tick();
    expect(seen).toEqual(['', 'abcd', 'abcde']);
  });
});
