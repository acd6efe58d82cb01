// Work that follows a fast stream of changes at most once per animation frame: a burst of changes
// between two frames costs one update, made with the latest state.
//
// Invariants: at most one frame is requested at a time; only the latest scheduled work runs;
// `flush` runs pending work at once and `cancel` drops it.

export interface FrameClock {
  request(run: () => void): number;
  cancel(id: number): void;
}

const windowFrames: FrameClock = {
  request: (run) => requestAnimationFrame(() => run()),
  cancel: (id) => cancelAnimationFrame(id),
};

export interface FrameBatch {
  schedule(work: () => void): void;
  flush(): void;
  cancel(): void;
}

export function frameBatch(clock: FrameClock = windowFrames): FrameBatch {
  let pending: (() => void) | null = null;
  let frame: number | null = null;
  const run = () => {
    frame = null;
    const work = pending;
    pending = null;
    work?.();
  };
  return {
    schedule(work) {
      pending = work;
      frame ??= clock.request(run);
    },
    flush() {
      if (frame !== null) clock.cancel(frame);
      run();
    },
    cancel() {
      if (frame !== null) clock.cancel(frame);
      frame = null;
      pending = null;
    },
  };
}
