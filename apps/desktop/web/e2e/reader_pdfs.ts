/// <reference types="node" />
// Small PDF files for the reader's browser tests, written by the test: pages of any size with
// lines of Helvetica text (Latin-1 only), an optional /Rotate, and pages that hold only an image.

export interface PdfLine {
  x: number;
  y: number;
  size: number;
  text: string;
}

/** A link over a rectangle (points, origin bottom left): to a web address or a page (from 1). */
export interface PdfLink {
  rect: [number, number, number, number];
  uri?: string;
  page?: number;
}

export interface PdfPage {
  width?: number;
  height?: number;
  rotate?: number;
  lines?: PdfLine[];
  /** A grey picture over the page and no text at all. */
  image?: boolean;
  links?: PdfLink[];
}

function literal(text: string): string {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

function latin1(text: string): string {
  let out = '';
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code > 0xff) throw new Error(`not Latin-1: ${ch}`);
    out += code.toString(16).padStart(2, '0').toUpperCase();
  }
  return out;
}

/** The file's bytes. */
export function buildPdf(pages: readonly PdfPage[]): Uint8Array {
  const objects: string[] = [];
  const binary: Map<number, Buffer> = new Map();
  const reserve = () => objects.push('');
  const catalog = reserve();
  const tree = reserve();
  const font = reserve();
  objects[font - 1] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  const pageIds = pages.map(() => reserve());
  pages.forEach((page, i) => {
    const width = page.width ?? 612;
    const height = page.height ?? 792;
    let content = '';
    let resources = `/Font << /F0 ${font} 0 R >>`;
    if (page.image) {
      const image = reserve();
      const samples = Buffer.alloc(64 * 64);
      for (let k = 0; k < samples.length; k++) samples[k] = (k * 7 + i * 31) & 0xff;
      binary.set(image, samples);
      objects[image - 1] =
        `<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${samples.length} >>`;
      resources += ` /XObject << /Im0 ${image} 0 R >>`;
      content += `q ${width - 144} 0 0 ${height - 144} 72 72 cm /Im0 Do Q\n`;
    }
    for (const line of page.lines ?? []) {
      content += `BT /F0 ${line.size} Tf ${line.x} ${line.y} Td <${latin1(line.text)}> Tj ET\n`;
    }
    const stream = reserve();
    objects[stream - 1] = `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`;
    const rotate = page.rotate ? ` /Rotate ${page.rotate}` : '';
    const annots = (page.links ?? []).map((link) => {
      const id = reserve();
      const target =
        link.uri !== undefined
          ? `/A << /S /URI /URI ${literal(link.uri)} >>`
          : `/Dest [${pageIds[(link.page ?? 1) - 1]} 0 R /XYZ null null null]`;
      objects[id - 1] =
        `<< /Type /Annot /Subtype /Link /Rect [${link.rect.join(' ')}] /Border [0 0 0] ${target} >>`;
      return `${id} 0 R`;
    });
    const annotations = annots.length ? ` /Annots [${annots.join(' ')}]` : '';
    objects[pageIds[i]! - 1] =
      `<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}]${rotate}${annotations} ` +
      `/Resources << ${resources} >> /Contents ${stream} 0 R >>`;
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] =
    `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`;

  const chunks: Buffer[] = [Buffer.from('%PDF-1.4\n', 'latin1')];
  let length = chunks[0]!.length;
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const id = i + 1;
    const data = binary.get(id);
    const parts = data
      ? [Buffer.from(`${id} 0 obj\n${body}\nstream\n`, 'latin1'), data, Buffer.from('\nendstream\nendobj\n', 'latin1')]
      : [Buffer.from(`${id} 0 obj\n${body}\nendobj\n`, 'latin1')];
    for (const part of parts) {
      chunks.push(part);
      length += part.length;
    }
  });
  let trailer = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) trailer += `${String(offset).padStart(10, '0')} 00000 n \n`;
  trailer += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  chunks.push(Buffer.from(trailer, 'latin1'));
  return new Uint8Array(Buffer.concat(chunks));
}

/** Lines of prose from the top of a page. */
export function prose(sentences: readonly string[], top = 700, size = 11, step = 16): PdfLine[] {
  return sentences.map((text, i) => ({ x: 72, y: top - i * step, size, text }));
}
