// Selection that never jumps. Between lines, in the margin or past the end of a column the pointer
// is over no text, and the web view then extends a drag's selection to the start of the layer:
// the selection snaps to the top of the page. As PDF.js's own viewer does, each text layer ends
// with an end-of-content element; while a drag is in progress the layer is marked "selecting" and
// that element covers the page (reader.css) and sits right after the node where the selection
// ends, so a pointer over empty space extends the selection to where it already is.
//
// Invariants: one set of document listeners for all layers, removed with the last layer; every
// drag ends (pointer up, key up outside a drag, window blur, an empty selection) with each layer's
// element back at its end and the marks cleared.

const layers = new Map<HTMLElement, HTMLElement>();
let listening: AbortController | null = null;

function reset(end: HTMLElement, layer: HTMLElement): void {
  layer.append(end);
  end.style.width = '';
  end.style.height = '';
  layer.classList.remove('selecting');
}

function listen(): void {
  if (listening) return;
  listening = new AbortController();
  const { signal } = listening;
  let pointerDown = false;
  let previous: Range | null = null;
  document.addEventListener('pointerdown', () => (pointerDown = true), { signal });
  document.addEventListener(
    'pointerup',
    () => {
      pointerDown = false;
      layers.forEach(reset);
    },
    { signal },
  );
  window.addEventListener(
    'blur',
    () => {
      pointerDown = false;
      layers.forEach(reset);
    },
    { signal },
  );
  document.addEventListener(
    'keyup',
    () => {
      if (!pointerDown) layers.forEach(reset);
    },
    { signal },
  );
  document.addEventListener(
    'selectionchange',
    () => {
      const selection = document.getSelection();
      if (!selection || selection.rangeCount === 0) {
        layers.forEach(reset);
        previous = null;
        return;
      }
      const active = new Set<HTMLElement>();
      for (let i = 0; i < selection.rangeCount; i++) {
        const range = selection.getRangeAt(i);
        for (const layer of layers.keys()) {
          if (range.intersectsNode(layer)) active.add(layer);
        }
      }
      for (const [layer, end] of layers) {
        if (active.has(layer)) layer.classList.add('selecting');
        else reset(end, layer);
      }
      const range = selection.getRangeAt(0);
      // The end being moved is the one that changed since the last event.
      const movingStart =
        previous !== null &&
        (range.compareBoundaryPoints(Range.END_TO_END, previous) === 0 ||
          range.compareBoundaryPoints(Range.START_TO_END, previous) === 0);
      let anchor: Node | null = movingStart ? range.startContainer : range.endContainer;
      if (anchor.nodeType === Node.TEXT_NODE) anchor = anchor.parentNode;
      const parent = anchor?.parentElement ?? null;
      const layer = parent?.closest<HTMLElement>('.textLayer') ?? null;
      const end = layer ? layers.get(layer) : undefined;
      if (anchor && parent && layer && end && anchor !== end) {
        end.style.width = layer.style.width;
        end.style.height = layer.style.height;
        parent.insertBefore(end, movingStart ? anchor : anchor.nextSibling);
      }
      previous = range.cloneRange();
    },
    { signal },
  );
}

/**
 * Gives a text layer its end-of-content element (appended after whatever the layer holds now;
 * call again after refilling the layer). Returns the function that detaches the layer.
 */
export function attachSelectionEnd(layer: HTMLElement): () => void {
  let end = layers.get(layer);
  if (!end) {
    end = document.createElement('div');
    end.className = 'endOfContent';
    layers.set(layer, end);
    layer.addEventListener('mousedown', markSelecting);
  }
  layer.append(end);
  listen();
  return () => {
    layers.get(layer)?.remove();
    layers.delete(layer);
    layer.removeEventListener('mousedown', markSelecting);
    layer.classList.remove('selecting');
    if (layers.size === 0) {
      listening?.abort();
      listening = null;
    }
  };
}

function markSelecting(this: HTMLElement): void {
  this.classList.add('selecting');
}
