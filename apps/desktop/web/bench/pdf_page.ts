// Writes a small valid PDF whose pages carry many separate text runs: two columns of words under
// a title, every word its own Tj in alternating fonts so a renderer reports it as its own item.

export interface PageLayout {
  /** Words on one line of a column. */
  wordsPerLine: number;
  linesPerColumn: number;
  fontSize: number;
  lineHeight: number;
}

const WORDS = (
  'the reader turns each page slowly while light falls across old paper and every line ' +
  'carries a voice from far away into this quiet room where nothing else moves tonight'
).split(' ');

function pageContent(layout: PageLayout): string {
  const { wordsPerLine, linesPerColumn, fontSize, lineHeight } = layout;
  const ops: string[] = ['BT', '/F1 18 Tf', '1 0 0 1 180 760 Tm', '(A Page Made Of Many Runs) Tj'];
  const advance = fontSize * 0.55;
  let n = 0;
  for (const left of [40, 316]) {
    for (let line = 0; line < linesPerColumn; line++) {
      const y = 730 - line * lineHeight;
      let x = left + (line % 12 === 0 ? fontSize * 2 : 0);
      for (let w = 0; w < wordsPerLine; w++) {
        const word = WORDS[n++ % WORDS.length]!;
        ops.push(
          `/F${(w % 2) + 1} ${fontSize} Tf`,
          `1 0 0 1 ${x.toFixed(2)} ${y.toFixed(2)} Tm`,
          `(${word}) Tj`,
        );
        x += (word.length + 1) * advance;
      }
    }
  }
  ops.push('ET');
  return ops.join('\n');
}

/** A PDF with one page per layout. */
export function buildPdf(layouts: readonly PageLayout[]): Uint8Array {
  const objects: string[] = [];
  const pageIds = layouts.map((_, i) => 5 + i * 2);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  const kids = pageIds.map((id) => `${id} 0 R`).join(' ');
  objects[2] = `<< /Type /Pages /Kids [${kids}] /Count ${layouts.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[4] =
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding /WinAnsiEncoding >>';
  layouts.forEach((layout, i) => {
    const content = pageContent(layout);
    objects[pageIds[i]!] =
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ' +
      `/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${pageIds[i]! + 1} 0 R >>`;
    objects[pageIds[i]! + 1] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  });

  let pdf = '%PDF-1.4\n';
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = pdf.length;
    pdf += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++)
    pdf += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(pdf); // ASCII only: one byte per character
}
