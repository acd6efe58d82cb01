// The library screen's arithmetic: which books a filter shows, how far a book is read, when it
// was last opened, and the language choices of the filter.

import type { Folder, LibraryDocument } from '../api/types';
import { languageName } from '../text/languages';

/**
 * The entries in that folder (when given), in that language (when given) and, for a non-blank
 * search, whose title, file name, language name and folder name contain the search text, case
 * ignored. The library's order is kept.
 */
export function filterLibrary(
  library: readonly LibraryDocument[],
  folders: readonly Folder[],
  search: string,
  folderId: string | null,
  language: string | null,
): LibraryDocument[] {
  const needle = search.trim().toLowerCase();
  const folderName = new Map(folders.map((f) => [f.id, f.name]));
  return library.filter((entry) => {
    if (folderId !== null && entry.folderId !== folderId) return false;
    if (language !== null && entry.sourceLanguage !== language) return false;
    if (!needle) return true;
    const haystack = [
      entry.title,
      entry.fileName,
      languageName(entry.sourceLanguage),
      entry.folderId ? (folderName.get(entry.folderId) ?? '') : '',
    ]
      .join(' ')
      .toLowerCase();
    return haystack.includes(needle);
  });
}

/** How far the book is read, 0 to 1. */
export function readingProgress(entry: Pick<LibraryDocument, 'progress' | 'pageCount'>): number {
  const { progress, pageCount } = entry;
  if (!progress || !pageCount) return 0;
  return Math.min(1, (progress.pageNumber - 1 + progress.scrollFraction) / pageCount);
}

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;

/** "Just now", "5 minutes ago", "yesterday"… in the locale's words; the date after 30 days. */
export function lastOpenedText(
  lastOpenedAt: string | null,
  now: number = Date.now(),
  locale?: string,
): string {
  if (!lastOpenedAt) return 'Never opened';
  const then = Date.parse(lastOpenedAt);
  if (Number.isNaN(then)) return 'Never opened';
  const seconds = (now - then) / 1000;
  if (seconds < MINUTE) return 'Just now';
  const relative = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  if (seconds < HOUR) return relative.format(-Math.round(seconds / MINUTE), 'minute');
  if (seconds < DAY) return relative.format(-Math.round(seconds / HOUR), 'hour');
  if (seconds < 30 * DAY) return relative.format(-Math.round(seconds / DAY), 'day');
  return new Intl.DateTimeFormat(locale, { dateStyle: 'short' }).format(new Date(then));
}

export interface LanguageChoice {
  code: string;
  text: string;
}

/** One choice per language present, "Name (count)", by name. */
export function languageChoices(library: readonly LibraryDocument[]): LanguageChoice[] {
  const counts = new Map<string, number>();
  for (const entry of library) {
    if (entry.sourceLanguage) {
      counts.set(entry.sourceLanguage, (counts.get(entry.sourceLanguage) ?? 0) + 1);
    }
  }
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  return [...counts]
    .map(([code, count]) => ({ code, name: languageName(code), count }))
    .sort((a, b) => collator.compare(a.name, b.name))
    .map(({ code, name, count }) => ({ code, text: `${name} (${count})` }));
}

/** The selected language while some book still has it, else none. */
export function selectedLanguage(
  library: readonly LibraryDocument[],
  language: string | null,
): string | null {
  return language !== null && library.some((e) => e.sourceLanguage === language) ? language : null;
}

/** The title of the starter library for its shelves' names. */
export function starterTitle(names: readonly string[]): string {
  if (names.length === 1) return `Start with a story in ${names[0]}`;
  if (names.length === 2) return `Start with a story in ${names[0]} or ${names[1]}`;
  return 'Start with a story in your language';
}
