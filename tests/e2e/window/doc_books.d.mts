export interface DocBook {
  file: string;
  pkg: string;
  path: string;
  pages: number[];
}
export const DOC_BOOKS: DocBook[];
export function docBook(entry: DocBook, cache: string): string;
