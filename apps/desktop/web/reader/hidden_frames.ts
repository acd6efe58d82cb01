// Page drawing paces itself by animation frames, which a web view stops giving while its window
// is hidden or minimised. While the page is hidden, frame requests are served from a 16 ms timer
// instead, under negative ids of their own, so drawing goes on.

const FRAME_MS = 16;

interface FrameHost {
  document: { visibilityState: string };
  requestAnimationFrame(callback: FrameRequestCallback): number;
  cancelAnimationFrame(id: number): void;
  performance: { now(): number };
  setTimeout(handler: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

const installed = new WeakSet<FrameHost>();

/** Replaces the host's frame request and cancel once; later calls do nothing. */
export function installHiddenFrames(host: FrameHost = window as unknown as FrameHost): void {
  if (installed.has(host)) return;
  installed.add(host);
  const request = host.requestAnimationFrame.bind(host);
  const cancel = host.cancelAnimationFrame.bind(host);
  const timers = new Map<number, number>();
  let counter = 0;

  host.requestAnimationFrame = (callback) => {
    if (host.document.visibilityState !== 'hidden') return request(callback);
    const id = --counter;
    const timer = host.setTimeout(() => {
      timers.delete(id);
      callback(host.performance.now());
    }, FRAME_MS);
    timers.set(id, timer);
    return id;
  };
  host.cancelAnimationFrame = (id) => {
    const timer = timers.get(id);
    if (timer !== undefined) {
      timers.delete(id);
      host.clearTimeout(timer);
      return;
    }
    if (id >= 0) cancel(id);
  };
}
