// Length cuts over text that may hold characters outside the Basic Multilingual Plane. Every cut
// lands on a code-point boundary: a surrogate pair is never split, so no half of a character ever
// reaches a request, a label or the clipboard.

/** Number of code points in `text`. */
export function codePointLength(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (isHighSurrogate(unit) && isLowSurrogate(text.charCodeAt(i + 1))) i++;
    count++;
  }
  return count;
}

/** The first `max` code points of `text` (the whole text when it is not longer). */
export function firstCodePoints(text: string, max: number): string {
  if (text.length <= max) return text;
  let i = 0;
  for (let n = 0; n < max && i < text.length; n++) {
    i += isHighSurrogate(text.charCodeAt(i)) && isLowSurrogate(text.charCodeAt(i + 1)) ? 2 : 1;
  }
  return text.slice(0, i);
}

/** The last `max` code points of `text` (the whole text when it is not longer). */
export function lastCodePoints(text: string, max: number): string {
  if (text.length <= max) return text;
  let i = text.length;
  for (let n = 0; n < max && i > 0; n++) {
    i -= isLowSurrogate(text.charCodeAt(i - 1)) && isHighSurrogate(text.charCodeAt(i - 2)) ? 2 : 1;
  }
  return text.slice(i);
}

/** `text` cut to its first `max` code points, with "…" appended when something was cut. */
export function cutEnd(text: string, max: number): string {
  const head = firstCodePoints(text, max);
  return head.length < text.length ? `${head}…` : text;
}

/** `text` cut to its last `max` code points, with "…" put in front when something was cut. */
export function cutStart(text: string, max: number): string {
  const tail = lastCodePoints(text, max);
  return tail.length < text.length ? `…${tail}` : text;
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}
