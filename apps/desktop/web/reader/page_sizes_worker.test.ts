import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageSizesMessage } from './page_sizes';
import { book, page, writePdf } from '../pdf/testing_pdf';

const ENGINE_SIZE = { width: 1, height: 2 };
const engine = vi.hoisted(() => ({ measure_with_engine: vi.fn() }));
vi.mock('./page_sizes_engine', () => engine);

const posted: PageSizesMessage[] = [];
let deliver: (event: MessageEvent) => void = () => undefined;

beforeAll(async () => {
  vi.stubGlobal('self', {
    postMessage: (message: PageSizesMessage) => posted.push(message),
    addEventListener: (_type: string, listener: (event: MessageEvent) => void) => (deliver = listener),
  });
  await import('./page_sizes_worker');
});

beforeEach(() => {
  posted.length = 0;
  engine.measure_with_engine.mockReset();
  engine.measure_with_engine.mockImplementation(async (_bytes: Uint8Array, batch: (first: number, sizes: unknown[]) => void) => {
    batch(1, [ENGINE_SIZE]);
  });
});

async function measure(bytes: Uint8Array, pages: number) {
  deliver({ data: { bytes, pages } } as MessageEvent);
  await vi.waitFor(() => expect(posted.at(-1)?.kind).toBe('page-sizes-end'));
  return posted;
}

// 45 pages: the first 300 × 400, the others letter.
const pdf = () => {
  const pages: Record<number, string> = { 3: page(' /MediaBox [0 0 300 400]') };
  for (let n = 4; n < 48; n++) pages[n] = page('');
  return writePdf([{ objects: book(pages), xref: 'table' }]);
};
const LETTER = { width: 612, height: 792 };

describe('the measuring worker', () => {
  it('posts the sizes read from the page tree in batches, without the engine', async () => {
    const messages = await measure(pdf(), 45);
    expect(messages).toEqual([
      { kind: 'page-sizes', first: 1, sizes: [{ width: 300, height: 400 }, ...Array(39).fill(LETTER)] },
      { kind: 'page-sizes', first: 41, sizes: Array(5).fill(LETTER) },
      { kind: 'page-sizes-end', measured: true },
    ]);
    expect(engine.measure_with_engine).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'the shown document counts other pages', bytes: pdf, pages: 44 },
    {
      name: 'the page tree cannot be read',
      bytes: () => writePdf([{ objects: book({ 3: page('') }), xref: 'table', trailer: ' /Encrypt << /Filter /Standard >>' }]),
      pages: 1,
    },
  ])('measures with the engine when $name', async ({ bytes, pages }) => {
    const file = bytes();
    const messages = await measure(file, pages);
    expect(engine.measure_with_engine).toHaveBeenCalledWith(file, expect.any(Function));
    expect(messages).toEqual([
      { kind: 'page-sizes', first: 1, sizes: [ENGINE_SIZE] },
      { kind: 'page-sizes-end', measured: true },
    ]);
  });

  it('says it could not measure when the engine fails too', async () => {
    engine.measure_with_engine.mockRejectedValue(new Error('Invalid PDF structure.'));
    const messages = await measure(new Uint8Array([1, 2, 3]), 1);
    expect(messages).toEqual([{ kind: 'page-sizes-end', measured: false, error: 'Error: Invalid PDF structure.' }]);
  });
});
