// The stream decoding the cross-reference and object streams need: Flate (the runtime's own
// DecompressionStream) and the PNG predictors.

import { Unreadable } from './pdf_syntax';

export async function inflate(data: Uint8Array): Promise<Uint8Array> {
  try {
    const stream = new Blob([data as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch (e) {
    // The engine reads what it can of a damaged stream.
    throw new Unreadable(`a damaged compressed stream: ${String(e)}`);
  }
}

/** Undoes the PNG predictors (10-15): each row starts with its own filter type. */
export function unpredictPng(data: Uint8Array, colors: number, bits: number, columns: number): Uint8Array {
  const pixBytes = (colors * bits + 7) >> 3;
  const rowBytes = (columns * colors * bits + 7) >> 3;
  const rows = Math.floor(data.length / (rowBytes + 1));
  const out = new Uint8Array(rows * rowBytes);
  for (let r = 0; r < rows; r++) {
    const type = data[r * (rowBytes + 1)]!;
    const raw = r * (rowBytes + 1) + 1;
    const at = r * rowBytes;
    const up = (i: number) => (r > 0 ? out[at - rowBytes + i]! : 0);
    for (let i = 0; i < rowBytes; i++) {
      const left = i >= pixBytes ? out[at + i - pixBytes]! : 0;
      let predicted: number;
      switch (type) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up(i);
          break;
        case 3:
          predicted = (left + up(i)) >> 1;
          break;
        case 4: {
          const upLeft = i >= pixBytes ? up(i - pixBytes) : 0;
          const p = left + up(i) - upLeft;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - up(i));
          const pc = Math.abs(p - upLeft);
          predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up(i) : upLeft;
          break;
        }
        default:
          throw new Unreadable(`PNG row filter ${type}`);
      }
      out[at + i] = (predicted + data[raw + i]!) & 0xff;
    }
  }
  return out;
}
