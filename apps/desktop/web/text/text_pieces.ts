// A growing plain text cut into pieces that stay as they are, so a view that shows the pieces as
// text nodes of one element changes only the last node when text arrives: the engine keeps the
// shaping of the others instead of redoing the whole text.
//
// Pieces end after white space (never inside a word, so letters that join across each other, as in
// Arabic script, stay in one piece) once at least PIECE_CHARS characters are waiting.

const PIECE_CHARS = 512;

export class TextPieces {
  private text = '';
  private finished: string[] = [];
  private rest = 0;
  private shown: string[] = [];

  update(text: string): string[] {
    if (text === this.text) return this.shown;
    if (!text.startsWith(this.text.slice(0, this.rest))) {
      this.finished = [];
      this.rest = 0;
    }
    this.text = text;
    while (text.length - this.rest >= PIECE_CHARS) {
      const open = text.slice(this.rest);
      const cut = Math.max(open.lastIndexOf(' '), open.lastIndexOf('\n')) + 1;
      if (cut === 0) break;
      this.finished = [...this.finished, open.slice(0, cut)];
      this.rest += cut;
    }
    const open = text.slice(this.rest);
    this.shown = open === '' ? this.finished : [...this.finished, open];
    return this.shown;
  }
}
