import { describe, expect, it } from 'vitest';
import type { LibraryDocument } from '../api/types';
import {
  filterLibrary,
  languageChoices,
  lastOpenedText,
  readingProgress,
  selectedLanguage,
  starterTitle,
} from './library_logic';
import { libraryDocument } from '../stores/testing_documents';

function entry(id: string, extra: Partial<LibraryDocument> = {}): LibraryDocument {
  return libraryDocument(id, {
    fileHash: id,
    filePath: `/b/${id}.pdf`,
    pageCount: 100,
    createdAt: '2024-01-01T00:00:00Z',
    ...extra,
  });
}

const folders = [
  { id: 'f1', name: 'Poetry Club', createdAt: '' },
  { id: 'f2', name: 'Novels', createdAt: '' },
];

const library = [
  entry('faust', { title: 'Faust', sourceLanguage: 'de', folderId: 'f1' }),
  entry('quijote', { title: 'Don Quijote', fileName: 'cervantes.pdf', sourceLanguage: 'es' }),
  entry('odes', { title: 'Odes', sourceLanguage: 'es', folderId: 'f1' }),
  entry('scan', { title: 'Scan 0041', folderId: 'f2' }),
];

describe('filterLibrary', () => {
  it.each([
    ['everything', '', null, null, ['faust', 'quijote', 'odes', 'scan']],
    ['a folder', '', 'f1', null, ['faust', 'odes']],
    ['a language', '', null, 'es', ['quijote', 'odes']],
    ['a folder and a language', '', 'f1', 'es', ['odes']],
    ['a title, any case, trimmed', '  fAuSt ', null, null, ['faust']],
    ['a file name', 'cervantes', null, null, ['quijote']],
    ['a language name', 'spanish', null, null, ['quijote', 'odes']],
    ['"Unknown" for no language', 'unknown', null, null, ['scan']],
    ['a folder name from any tab', 'poetry club', null, null, ['faust', 'odes']],
    ['a folder name within its tab', 'poetry', 'f1', 'de', ['faust']],
    ['nothing', 'zzz', null, null, []],
  ])('by %s', (_name, search, folder, language, expected) => {
    expect(filterLibrary(library, folders, search, folder, language).map((e) => e.id)).toEqual(
      expected,
    );
  });
});

describe('readingProgress', () => {
  const progress = (pageNumber: number, scrollFraction: number) => ({
    documentId: 'x',
    pageNumber,
    scrollFraction,
    zoom: 1,
    viewMode: 'continuous',
    rotation: 0,
  });
  it.each([
    ['no progress', null, 100, 0],
    ['no page count', progress(5, 0), 0, 0],
    ['the first page top', progress(1, 0), 100, 0],
    ['half of page 11', progress(11, 0.5), 100, 0.105],
    ['past the end', progress(120, 1), 100, 1],
  ])('%s', (_name, p, pageCount, expected) => {
    expect(readingProgress({ progress: p, pageCount })).toBeCloseTo(expected, 6);
  });
});

describe('lastOpenedText', () => {
  const now = Date.parse('2024-06-15T12:00:00Z');
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    ['never', null, 'Never opened'],
    ['under a minute', ago(59), 'Just now'],
    ['90 seconds, rounded', ago(90), '2 minutes ago'],
    ['just under an hour', ago(3_599), '60 minutes ago'],
    ['five hours', ago(5 * 3_600), '5 hours ago'],
    ['one day', ago(86_400), 'yesterday'],
    ['29 days', ago(29 * 86_400), '29 days ago'],
    ['30 days', ago(30 * 86_400), '5/16/24'],
  ])('%s', (_name, at, expected) => {
    expect(lastOpenedText(at, now, 'en-US')).toBe(expected);
  });
});

describe('the language filter', () => {
  it('offers each language present with its count, by name', () => {
    expect(languageChoices(library)).toEqual([
      { code: 'de', text: 'German (1)' },
      { code: 'es', text: 'Spanish (2)' },
    ]);
  });

  it('keeps a selected language only while some book has it', () => {
    expect(selectedLanguage(library, 'es')).toBe('es');
    expect(selectedLanguage(library, 'fr')).toBeNull();
    expect(selectedLanguage(library, null)).toBeNull();
  });
});

describe('the starter library title', () => {
  it.each([
    [['Spanish'], 'Start with a story in Spanish'],
    [['Spanish', 'German'], 'Start with a story in Spanish or German'],
    [['Spanish', 'German', 'French'], 'Start with a story in your language'],
  ])('%j → %s', (names, title) => {
    expect(starterTitle(names)).toBe(title);
  });
});
