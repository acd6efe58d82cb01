import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReadingProgress } from '../api/types';
import { ReaderStore } from '../stores/reader_store';
import { sendPosition, startPositionSaving } from './position_saver';

const pdf = {} as never;
const store = () => ReaderStore.get();

function eventTarget() {
  const target = new EventTarget();
  return Object.assign(target, { fire: (type: string) => target.dispatchEvent(new Event(type)) });
}

beforeEach(() => {
  vi.useFakeTimers();
  ReaderStore.set(ReaderStore.initial(), true);
  store().reset({ documentId: 'a', pdf, numPages: 300 });
});
afterEach(() => vi.useRealTimers());

describe('startPositionSaving', () => {
  it('saves once, 400 ms after the last of a quick run of page turns', async () => {
    const send = vi.fn(async () => null);
    const saving = startPositionSaving('a', send, eventTarget(), eventTarget());
    for (let page = 2; page <= 9; page++) {
      store().goTo(page);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith({
      documentId: 'a',
      pageNumber: 9,
      scrollFraction: 0,
      zoom: 1,
      viewMode: 'continuous',
      rotation: 0,
    });
    saving.stop();
  });

  it('ignores changes that do not touch the position', async () => {
    const send = vi.fn(async () => null);
    const saving = startPositionSaving('a', send, eventTarget(), eventTarget());
    store().set({ searchOpen: true, boxMode: true });
    store().markPage(2, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(send).not.toHaveBeenCalled();
    saving.stop();
  });

  it('saves at once on unload, on a visibility change and when stopped', async () => {
    const send = vi.fn(async () => null);
    const win = eventTarget();
    const doc = eventTarget();
    const saving = startPositionSaving('a', send, win, doc);
    store().set({ scale: 1.5 });
    win.fire('beforeunload');
    await vi.advanceTimersByTimeAsync(0);
    expect(send).toHaveBeenCalledTimes(1);
    doc.fire('visibilitychange');
    await vi.advanceTimersByTimeAsync(0);
    saving.stop();
    await vi.advanceTimersByTimeAsync(1000);
    // The pending timer was cleared by the first immediate save: three saves in all.
    expect(send).toHaveBeenCalledTimes(3);
    win.fire('beforeunload');
    await vi.advanceTimersByTimeAsync(0);
    expect(send).toHaveBeenCalledTimes(3);
  });

  it('sends nothing for another document or before the PDF is loaded', async () => {
    const send = vi.fn(async () => null);
    const saving = startPositionSaving('a', send, eventTarget(), eventTarget());
    store().set({ pdf: null });
    store().goTo(5);
    await vi.advanceTimersByTimeAsync(500);
    store().reset({ documentId: 'b', pdf });
    saving.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(send).not.toHaveBeenCalled();
  });
});

describe('sendPosition', () => {
  it('lets an older position never land after a newer one', async () => {
    vi.useRealTimers();
    const landed: number[] = [];
    const releases: (() => void)[] = [];
    const send = (progress: ReadingProgress) =>
      new Promise<null>((resolve) => {
        releases.push(() => {
          landed.push(progress.pageNumber);
          resolve(null);
        });
      });
    const at = (pageNumber: number): ReadingProgress => ({
      documentId: 'd',
      pageNumber,
      scrollFraction: 0,
      zoom: 1,
      viewMode: 'continuous',
      rotation: 0,
    });
    const first = sendPosition(at(1), send);
    await new Promise((r) => setTimeout(r, 0));
    // 1 is in flight; 2 is superseded before its turn and dropped; 3 waits for 1.
    sendPosition(at(2), send);
    const last = sendPosition(at(3), send);
    await new Promise((r) => setTimeout(r, 0));
    expect(releases).toHaveLength(1);
    releases[0]!();
    await first;
    await new Promise((r) => setTimeout(r, 0));
    expect(releases).toHaveLength(2);
    releases[1]!();
    await last;
    expect(landed).toEqual([1, 3]);
  });

  it('goes on after a failed save', async () => {
    vi.useRealTimers();
    const send = vi.fn().mockRejectedValueOnce({ kind: 'database' }).mockResolvedValue(null);
    const progress = (pageNumber: number): ReadingProgress => ({
      documentId: 'e',
      pageNumber,
      scrollFraction: 0,
      zoom: 1,
      viewMode: 'single',
      rotation: 90,
    });
    await sendPosition(progress(1), send);
    await sendPosition(progress(2), send);
    expect(send).toHaveBeenCalledTimes(2);
  });
});
