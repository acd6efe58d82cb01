// A text that grows at its end (a streamed answer) kept as pieces that never change once made, so
// a view can keep what it built for them and redo only the unfinished rest.
//
// Invariants: only the unfinished rest is looked at again on each update; a text that does not
// continue the previous one starts over; once `cut` answers `whole`, the text is one piece until
// it is replaced.

export interface Cut {
  /** The pieces at the start of the rest that are final. */
  finished: string[];
  /** The text must be shown as one piece (something late in it changes what came before). */
  whole?: boolean;
}

export class GrowingText {
  private text = '';
  private finished: string[] = [];
  private rest = 0;
  private whole = false;
  private shown: string[] = [];

  constructor(
    private readonly cut: (rest: string) => Cut,
    /** Whether an unfinished rest is shown as a piece of its own. */
    private readonly showRest: (rest: string) => boolean = (rest) => rest !== '',
  ) {}

  update(text: string): string[] {
    if (text === this.text) return this.shown;
    if (!text.startsWith(this.text.slice(0, this.rest))) {
      this.finished = [];
      this.rest = 0;
      this.whole = false;
    }
    this.text = text;
    if (!this.whole) {
      const more = this.cut(text.slice(this.rest));
      if (more.whole) {
        this.whole = true;
        this.finished = [];
        this.rest = 0;
      } else if (more.finished.length > 0) {
        this.finished = [...this.finished, ...more.finished];
        for (const piece of more.finished) this.rest += piece.length;
      }
    }
    const open = text.slice(this.rest);
    this.shown = this.whole ? [text] : this.showRest(open) ? [...this.finished, open] : this.finished;
    return this.shown;
  }
}
