// The one store factory of the front end. A store is a state object (its actions included) with
// get, set and subscribe; views read it through React's external-store hook with a selector and
// re-render only when the selected value changes by identity.
//
// Invariants: set never notifies when the result is the current state itself; listeners are
// called synchronously with (new state, previous state), in the order they subscribed; a listener
// removed during a notification is not called afterwards.

import { useCallback, useRef, useSyncExternalStore } from 'react';
import { frameBatch, type FrameClock } from './frames';

export type Listener<T> = (state: T, previous: T) => void;

export type PartialState<T> = Partial<T> | T;

export type SetState<T> = (
  partial: PartialState<T> | ((state: T) => PartialState<T>),
  replace?: boolean,
) => void;

export type GetState<T> = () => T;

export interface Store<T> {
  get: GetState<T>;
  set: SetState<T>;
  subscribe(listener: Listener<T>): () => void;
  /** The state the store was created with. */
  initial(): T;
}

export function createStore<T extends object>(
  init: (set: SetState<T>, get: GetState<T>) => T,
): Store<T> {
  let state: T;
  const listeners = new Set<Listener<T>>();

  const get: GetState<T> = () => state;

  const set: SetState<T> = (partial, replace = false) => {
    const result =
      typeof partial === 'function' ? (partial as (s: T) => PartialState<T>)(state) : partial;
    if (Object.is(result, state)) return;
    const previous = state;
    state =
      replace || typeof result !== 'object' || result === null
        ? (result as T)
        : Object.assign({}, state, result);
    for (const listener of [...listeners]) {
      if (listeners.has(listener)) listener(state, previous);
    }
  };

  state = init(set, get);
  const initialState = state;

  return {
    get,
    set,
    subscribe(listener) {
      // Each subscription is its own registration, even for the same function twice.
      const wrapped: Listener<T> = (s, p) => listener(s, p);
      listeners.add(wrapped);
      return () => {
        listeners.delete(wrapped);
      };
    },
    initial: () => initialState,
  };
}

/** Reads a store in a view; re-renders when the selected value changes by identity. */
export function useStore<T, S>(store: Store<T>, selector: (state: T) => S): S {
  const subscribe = useCallback((notify: () => void) => store.subscribe(() => notify()), [store]);
  return useSyncExternalStore(
    subscribe,
    () => selector(store.get()),
    () => selector(store.get()),
  );
}

/**
 * Calls `onFrame` at most once per animation frame while the store changes, and once soon after
 * subscribing (a change between a view's first reading and its subscription is not lost).
 */
export function subscribeByFrame<T>(store: Store<T>, onFrame: () => void, clock?: FrameClock): () => void {
  const frames = frameBatch(clock);
  const off = store.subscribe(() => frames.schedule(onFrame));
  frames.schedule(onFrame);
  return () => {
    off();
    frames.cancel();
  };
}

/**
 * `useStore` for values that change faster than the screen (a streamed answer): the view reads
 * the value as it was at the last animation frame and re-renders at most once per frame.
 */
export function useStoreByFrame<T, S>(store: Store<T>, selector: (state: T) => S): S {
  const select = useRef(selector);
  select.current = selector;
  const latched = useRef<{ value: S } | null>(null);
  const subscribe = useCallback(
    (notify: () => void) =>
      subscribeByFrame(store, () => {
        latched.current = { value: select.current(store.get()) };
        notify();
      }),
    [store],
  );
  const snapshot = () => (latched.current ??= { value: selector(store.get()) }).value;
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
