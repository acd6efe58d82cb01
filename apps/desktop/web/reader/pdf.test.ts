import { describe, expect, it, vi } from 'vitest';

vi.mock('./pdf_setup', () => ({ PDF_DATA_OPTIONS: {} }));
vi.mock('pdfjs-dist', () => ({ getDocument: vi.fn() }));

const { link_target_page, release_page_objects } = await import('./pdf');

const chapter = { num: 41, gen: 0 };
const doc = {
  getDestination: vi.fn(async (name: string) =>
    name === 'chapter-2' ? [chapter, { name: 'XYZ' }, 0, 700, null] : name === 'odd' ? [] : null,
  ),
  getPageIndex: vi.fn(async (ref: { num: number }) => {
    if (ref.num === 41) return 11;
    throw new Error('Invalid pageIndex request.');
  }),
};

describe('link_target_page', () => {
  it.each([
    ['a named destination', 'chapter-2', 12],
    ['an explicit destination with a page reference', [chapter, { name: 'Fit' }], 12],
    ['an explicit destination with a page index', [4, { name: 'Fit' }], 5],
    ['a missing name', 'nowhere', null],
    ['an empty destination', 'odd', null],
    ['an unknown reference', [{ num: 99, gen: 0 }], null],
    ['something else', { page: 3 }, null],
    ['a negative index', [-1], null],
  ])('%s', async (_label, dest, page) => {
    expect(await link_target_page(doc, dest)).toBe(page);
  });

  it('gives none when the lookup fails', async () => {
    const broken = { ...doc, getDestination: () => Promise.reject(new Error('worker gone')) };
    expect(await link_target_page(broken, 'chapter-2')).toBeNull();
  });
});

describe('release_page_objects', () => {
  it('asks the engine again after a refusal while a page draws, keeping loaded fonts', async () => {
    const cleanup = vi
      .fn<(keep?: boolean) => Promise<void>>()
      .mockRejectedValueOnce(new Error('startCleanup: Page 1 is currently rendering.'))
      .mockResolvedValueOnce(undefined);
    await release_page_objects({ cleanup }, () => true, 0);
    expect(cleanup.mock.calls).toEqual([[true], [true]]);
  });

  it('gives up once the book is closed', async () => {
    let open = true;
    const cleanup = vi.fn(async () => {
      open = false;
      throw new Error('startCleanup: Page 3 is currently rendering.');
    });
    await release_page_objects({ cleanup }, () => open, 0);
    expect(cleanup).toHaveBeenCalledTimes(1);
  });

  it('does nothing for a book already closed', async () => {
    const cleanup = vi.fn(async () => undefined);
    await release_page_objects({ cleanup }, () => false, 0);
    expect(cleanup).not.toHaveBeenCalled();
  });
});
