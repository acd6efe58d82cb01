import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  encode_canvas_jpeg,
  page_image,
  region_image,
  setCanvasFactory,
  thumbnail_image,
  type ImagePage,
} from './page_images';

// Canvases that remember their sizes, what was filled and what they encode to.
class FakeCanvas {
  width = 300;
  height = 150;
  sizes: [number, number][] = [];
  filled: string[] = [];
  url: string | null = null;
  context: object | null = {
    fillRect: () => this.filled.push(this.fillStyle),
    fillStyle: '',
  };
  get fillStyle() {
    return (this.context as { fillStyle: string }).fillStyle;
  }
  getContext() {
    this.sizes.push([this.width, this.height]);
    return this.context;
  }
  toDataURL() {
    return this.url ?? 'data:image/jpeg;base64,QUJD';
  }
}

let made: FakeCanvas[] = [];
beforeEach(() => {
  made = [];
  setCanvasFactory(() => {
    const canvas = new FakeCanvas();
    made.push(canvas);
    return canvas as unknown as HTMLCanvasElement;
  });
});

function fakePage(width: number, height: number, rotate = 0, fail?: Error) {
  const renders: { transform?: number[]; viewport: { width: number; height: number } }[] = [];
  const page: ImagePage = {
    rotate,
    getViewport: ({ scale, rotation = 0 }) =>
      rotation % 180 === 0
        ? { width: width * scale, height: height * scale }
        : { width: height * scale, height: width * scale },
    render: (params) => {
      renders.push(params);
      return { promise: fail ? Promise.reject(fail) : Promise.resolve() };
    },
  };
  return { doc: { getPage: vi.fn(async () => page) }, renders };
}

describe('page_image', () => {
  it.each([
    ['a letter page', 612, 792, 0, 0, 1212, 1568],
    ['a letter page turned a quarter', 612, 792, 0, 90, 1568, 1212],
    ['a page with its own quarter turn', 612, 792, 270, 90, 1212, 1568],
    ['a small page is capped at 4×', 100, 100, 0, 0, 400, 400],
  ])('%s', async (_label, w, h, own, view, width, height) => {
    const { doc } = fakePage(w, h, own);
    const image = await page_image(doc, 3, view);
    expect(image).toEqual({ base64: 'QUJD', mediaType: 'image/jpeg', width, height });
    expect(made[0]!.filled).toEqual(['#fff']);
    expect([made[0]!.width, made[0]!.height]).toEqual([0, 0]);
  });

  it('takes the longest side it is given', async () => {
    const { doc } = fakePage(612, 792);
    expect((await page_image(doc, 1, 0, 2200)).height).toBe(2200);
  });

  it('releases the canvas when drawing fails and passes the failure on', async () => {
    const { doc } = fakePage(612, 792, 0, new Error('bad page'));
    await expect(page_image(doc, 1)).rejects.toThrow('bad page');
    expect([made[0]!.width, made[0]!.height]).toEqual([0, 0]);
  });

  it('fails with "Canvas unavailable" without a 2D context', async () => {
    setCanvasFactory(() => {
      const canvas = new FakeCanvas();
      canvas.context = null;
      made.push(canvas);
      return canvas as unknown as HTMLCanvasElement;
    });
    await expect(page_image(fakePage(612, 792).doc, 1)).rejects.toThrow('Canvas unavailable');
    expect(made[0]!.width).toBe(0);
  });
});

describe('encode_canvas_jpeg', () => {
  it.each(['data:,', 'data:image/png;base64,iVBO', 'data:image/jpeg;base64,'])(
    'fails on %j with the canvas size and releases it',
    (url) => {
      const canvas = new FakeCanvas();
      canvas.width = 1212;
      canvas.height = 1568;
      canvas.url = url;
      expect(() => encode_canvas_jpeg(canvas as unknown as HTMLCanvasElement, 0.85)).toThrow(
        'The page image came out empty (1212x1568px): the viewer is short of memory',
      );
      expect(canvas.width).toBe(0);
    },
  );
});

describe('region_image', () => {
  it('draws a small region magnified up to 8× and moved to the origin', async () => {
    const { doc, renders } = fakePage(612, 792);
    const region = { x: 0.5, y: 0.25, w: 0.05, h: 0.02 };
    expect(await region_image(doc, 1, region)).toEqual({ base64: 'QUJD', mediaType: 'image/jpeg' });
    // d = max(30.6, 15.84) → scale min(8, 51.2) = 8: 4896 × 6336 page, region 245 × 127.
    expect(made[0]!.sizes[0]).toEqual([245, 127]);
    expect(renders[0]!.transform).toEqual([1, 0, 0, 1, -2448, -1584]);
  });

  it('gives a region that rounds to no pixels one pixel', async () => {
    const { doc } = fakePage(612, 792);
    await region_image(doc, 1, { x: 0, y: 0, w: 0, h: 0.5 });
    expect(made[0]!.sizes[0]![0]).toBe(1);
  });
});

describe('thumbnail_image', () => {
  it('is page 1, 220 pixels wide, as a data URL', async () => {
    const { doc } = fakePage(612, 792);
    expect(await thumbnail_image(doc)).toBe('data:image/jpeg;base64,QUJD');
    expect(doc.getPage).toHaveBeenCalledWith(1);
    expect(made[0]!.sizes[0]).toEqual([220, 285]);
  });
});
