import { describe, expect, it } from 'vitest';
import { createStore } from './create_store';

interface Counter {
  count: number;
  label: string;
  bump(): void;
}

function counter() {
  return createStore<Counter>((set, get) => ({
    count: 0,
    label: 'a',
    bump: () => set({ count: get().count + 1 }),
  }));
}

describe('the store factory', () => {
  it('merges partial states and tells every listener the new and the previous state', () => {
    const store = counter();
    const seen: [number, number][] = [];
    store.subscribe((state, previous) => seen.push([state.count, previous.count]));

    store.get().bump();
    store.set((s) => ({ count: s.count + 10 }));

    expect(seen).toEqual([
      [1, 0],
      [11, 1],
    ]);
    expect(store.get().label).toBe('a');
    expect(typeof store.get().bump).toBe('function');
    expect(store.initial().count).toBe(0);
  });

  it('does nothing when the updater answers the current state itself', () => {
    const store = counter();
    let calls = 0;
    store.subscribe(() => (calls += 1));
    store.set((s) => s);
    expect(calls).toBe(0);
    // A new object with equal values is a change.
    store.set({ count: 0 });
    expect(calls).toBe(1);
  });

  it('replaces the state with the replace flag, and with a result that is not an object', () => {
    const store = createStore<{ a?: number; b?: number }>(() => ({ a: 1 }));
    store.set({ b: 2 }, true);
    expect(store.get()).toEqual({ b: 2 });

    const plain = createStore<{ v: number }>(() => ({ v: 1 }));
    plain.set(() => 5 as unknown as { v: number });
    expect(plain.get()).toBe(5);
  });

  it('stops calling a listener once removed, even in the middle of a notification', () => {
    const store = counter();
    const order: string[] = [];
    let removeSecond = () => {};
    store.subscribe(() => {
      order.push('first');
      removeSecond();
    });
    removeSecond = store.subscribe(() => order.push('second'));
    store.get().bump();
    store.get().bump();
    expect(order).toEqual(['first', 'first']);
  });
});
