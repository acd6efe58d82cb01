/** A quoted passage as the chips show it: typographic quotes, cut to 60 characters. */
export function quoteChip(text: string): string {
  const chars = [...text];
  return `“${chars.length > 60 ? `${chars.slice(0, 60).join('')}…` : text}”`;
}
