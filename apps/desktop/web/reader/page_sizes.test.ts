import { afterEach, describe, expect, it, vi } from 'vitest';
import { MEASURING_TIME_LIMIT, measure_apart, type SizesWorker } from './page_sizes';

const LETTER = { width: 612, height: 792 };

/** A worker whose messages the test sends by hand. */
function fakeWorker() {
  const worker = {
    onmessage: null,
    onerror: null,
    postMessage: vi.fn(),
    terminate: vi.fn(),
  } as SizesWorker & { postMessage: ReturnType<typeof vi.fn>; terminate: ReturnType<typeof vi.fn> };
  const send = (data: unknown) => worker.onmessage?.({ data } as MessageEvent);
  return { worker, send };
}

describe('measure_apart', () => {
  it('hands the file to the worker and its batches on until the end, then ends the worker', async () => {
    const { worker, send } = fakeWorker();
    const bytes = new Uint8Array([37, 80, 68, 70]);
    const batch = vi.fn();
    const measuring = measure_apart(bytes, 3, () => true, batch, () => worker);
    expect(worker.postMessage).toHaveBeenCalledWith({ bytes, pages: 3 }, [bytes.buffer]);
    // The engine's worker code talks on the same channel: its messages are not ours.
    send({ sourceName: 'worker', targetName: 'main', action: 'ready', data: null });
    send(null);
    send({ kind: 'page-sizes', first: 1, sizes: [LETTER, null] });
    send({ kind: 'page-sizes', first: 3, sizes: [LETTER] });
    expect(worker.terminate).not.toHaveBeenCalled();
    send({ kind: 'page-sizes-end', measured: true });
    await expect(measuring.done).resolves.toBe(true);
    expect(batch.mock.calls).toEqual([[1, [LETTER, null]], [3, [LETTER]]]);
    expect(worker.terminate).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'the engine could not open the file there', fail: (send: (d: unknown) => void) => send({ kind: 'page-sizes-end', measured: false, error: 'Invalid PDF structure.' }) },
    { name: 'the worker failed', fail: (_send: unknown, worker: SizesWorker) => worker.onerror?.({} as ErrorEvent) },
  ])('says it could not measure when $name, and ends the worker', async ({ fail }) => {
    const { worker, send } = fakeWorker();
    const measuring = measure_apart(new Uint8Array([1]), 1, () => true, vi.fn(), () => worker);
    fail(send, worker);
    await expect(measuring.done).resolves.toBe(false);
    expect(worker.terminate).toHaveBeenCalled();
  });

  it.each([
    { name: 'short of the last page', batches: [[1, [LETTER, LETTER]]] },
    { name: 'past the last page', batches: [[1, [LETTER, LETTER, LETTER, LETTER]]] },
    { name: 'with a gap', batches: [[1, [LETTER]], [3, [LETTER]]] },
  ])('says it could not measure when the batches end $name', async ({ batches }) => {
    const { worker, send } = fakeWorker();
    const measuring = measure_apart(new Uint8Array([1]), 3, () => true, vi.fn(), () => worker);
    for (const [first, sizes] of batches) send({ kind: 'page-sizes', first, sizes });
    send({ kind: 'page-sizes-end', measured: true });
    await expect(measuring.done).resolves.toBe(false);
    expect(worker.terminate).toHaveBeenCalled();
  });

  it('says it could not measure when no worker starts', async () => {
    const measuring = measure_apart(new Uint8Array([1]), 1, () => true, vi.fn(), () => {
      throw new Error('workers are not allowed');
    });
    await expect(measuring.done).resolves.toBe(false);
  });

  it('ends the worker without handing on a batch once the sizes are no longer wanted, or when stopped', async () => {
    const unwanted = fakeWorker();
    const batch = vi.fn();
    const first = measure_apart(new Uint8Array([1]), 1, () => false, batch, () => unwanted.worker);
    unwanted.send({ kind: 'page-sizes', first: 1, sizes: [LETTER] });
    await expect(first.done).resolves.toBe(true);
    expect(batch).not.toHaveBeenCalled();
    expect(unwanted.worker.terminate).toHaveBeenCalled();

    const stopped = fakeWorker();
    const second = measure_apart(new Uint8Array([1]), 1, () => true, batch, () => stopped.worker);
    second.stop();
    await expect(second.done).resolves.toBe(true);
    expect(stopped.worker.terminate).toHaveBeenCalledTimes(1);
    // A message already on its way after the stop changes nothing.
    stopped.send({ kind: 'page-sizes', first: 1, sizes: [LETTER] });
    expect(batch).not.toHaveBeenCalled();
  });

  describe('a worker that posts no sizes for the time limit', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('is ended, and the shown document measures', async () => {
      vi.useFakeTimers();
      const { worker } = fakeWorker();
      const measuring = measure_apart(new Uint8Array([1]), 1, () => true, vi.fn(), () => worker);
      vi.advanceTimersByTime(MEASURING_TIME_LIMIT - 1);
      expect(worker.terminate).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(worker.terminate).toHaveBeenCalledTimes(1);
      await expect(measuring.done).resolves.toBe(false);
    });

    it('is given the limit again by each batch it posts', async () => {
      vi.useFakeTimers();
      const { worker, send } = fakeWorker();
      const batch = vi.fn();
      const measuring = measure_apart(new Uint8Array([1]), 81, () => true, batch, () => worker);
      for (const first of [1, 41]) {
        vi.advanceTimersByTime(MEASURING_TIME_LIMIT - 1);
        send({ kind: 'page-sizes', first, sizes: Array(40).fill(LETTER) });
      }
      vi.advanceTimersByTime(MEASURING_TIME_LIMIT - 1);
      expect(worker.terminate).not.toHaveBeenCalled();
      send({ kind: 'page-sizes', first: 81, sizes: [LETTER] });
      send({ kind: 'page-sizes-end', measured: true });
      await expect(measuring.done).resolves.toBe(true);
      expect(batch).toHaveBeenCalledTimes(3);
      // Ended, it leaves no timer behind.
      expect(vi.getTimerCount()).toBe(0);
    });
  });
});
