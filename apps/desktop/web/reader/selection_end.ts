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

// A drag that starts over no text at all (the margin, the gap between two lines) would anchor at
// the start of the layer in this web view. It is driven here instead: both ends go to the text
// nearest the pointer, so the selection holds the lines the pointer crossed.
function markSelecting(this: HTMLElement, event: MouseEvent): void {
  this.classList.add('selecting');
  const target = event.target as Node | null;
  if (event.button !== 0 || event.detail > 1 || (target !== this && target !== layers.get(this))) return;
  const start = caretNear(this, event.clientX, event.clientY);
  const selection = document.getSelection();
  if (!start || !selection) return;
  event.preventDefault();
  selection.collapse(start.node, start.offset);
  const layer = this;
  const move = (e: MouseEvent) => {
    const to = caretNear(layer, e.clientX, e.clientY);
    if (to) selection.extend(to.node, to.offset);
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

interface Caret {
  node: Node;
  offset: number;
}

/** The text position in the layer nearest a point: in the nearest span, at the point's x. */
export function caretNear(layer: HTMLElement, x: number, y: number): Caret | null {
  let best: { span: HTMLElement; rect: DOMRect } | null = null;
  let bestDistance = Infinity;
  for (const span of layer.querySelectorAll<HTMLElement>('span')) {
    const text = span.firstChild;
    if (!text || text.nodeType !== Node.TEXT_NODE || !text.textContent?.trim()) continue;
    const rect = span.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) continue;
    // Lines first: a point is nearer to the line it is level with than to its neighbours.
    const dy = y < rect.top ? rect.top - y : y > rect.bottom ? y - rect.bottom : 0;
    const dx = x < rect.left ? rect.left - x : x > rect.right ? x - rect.right : 0;
    const distance = dy * 1000 + dx;
    if (distance < bestDistance) [best, bestDistance] = [{ span, rect }, distance];
  }
  if (!best) return null;
  const { span, rect } = best;
  const text = span.firstChild!;
  const length = text.textContent!.length;
  if (x <= rect.left) return { node: text, offset: 0 };
  if (x >= rect.right) return { node: text, offset: length };
  const range = document.caretRangeFromPoint?.(x, (rect.top + rect.bottom) / 2);
  if (range && range.startContainer === text) return { node: text, offset: range.startOffset };
  return { node: text, offset: x - rect.left < rect.right - x ? 0 : length };
}
