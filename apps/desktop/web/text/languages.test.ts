import { describe, expect, it } from 'vitest';
import {
  COMMON_LANGUAGE_CODES,
  buildLanguageList,
  commonAndAll,
  languageList,
  languageName,
  languageOptionLabel,
  lookup,
  preferredLanguage,
  type DisplayNameSource,
} from './languages';

describe('language list', () => {
  it('holds the 183 ISO 639-1 codes and the seven further codes, once each', () => {
    const codes = languageList().map((l) => l.code);
    expect(codes).toHaveLength(190);
    expect(new Set(codes).size).toBe(190);
    expect(codes.filter((c) => c.length === 2)).toHaveLength(183);
    expect(codes.filter((c) => c.length === 3).sort()).toEqual([
      'ckb',
      'fil',
      'grc',
      'hbo',
      'ota',
      'syr',
      'yue',
    ]);
  });

  it('is sorted by English name and names every entry', () => {
    const collator = new Intl.Collator('en');
    const languages = languageList();
    for (let i = 1; i < languages.length; i++) {
      expect(collator.compare(languages[i - 1]!.name, languages[i]!.name)).toBeLessThanOrEqual(0);
    }
    for (const entry of languages) {
      expect(entry.name.length).toBeGreaterThan(0);
      expect(entry.nativeName.length).toBeGreaterThan(0);
    }
  });

  it('gives the common languages in their order', () => {
    const { common, all } = commonAndAll();
    expect(common.map((l) => l.code)).toEqual([
      'en',
      'zh',
      'es',
      'ar',
      'hi',
      'fr',
      'pt',
      'ru',
      'bn',
      'ja',
      'de',
      'ur',
      'fa',
      'tr',
      'ko',
      'it',
      'vi',
      'id',
      'sw',
      'he',
    ]);
    expect(COMMON_LANGUAGE_CODES).toHaveLength(20);
    expect(all).toBe(languageList());
  });
});

describe('names from a display-name source', () => {
  // A platform that knows only a few names, some of them unhelpful.
  const names: Record<string, string> = {
    'es|en': 'spanish',
    'es|es': 'español',
    'de|en': 'German',
    'de|de': 'de',
    'yue|en': 'yue',
    'ckb|en': 'Sorani',
  };
  const source: DisplayNameSource = (code, locale) => names[`${code}|${locale}`];
  const list = buildLanguageList(source);
  const entry = (code: string) => list.find((l) => l.code === code)!;

  it.each([
    ['es', 'Spanish', 'Español', 'platform names, first letters upper-cased'],
    ['de', 'German', 'German', 'a native name equal to the code falls back to the name'],
    ['yue', 'Cantonese', 'Cantonese', 'a name equal to the code gives the fixed English name'],
    ['ckb', 'Sorani', 'Sorani', 'the platform name wins over the fixed one'],
    ['hbo', 'Biblical Hebrew', 'Biblical Hebrew', 'no platform name: the fixed English name'],
    ['aa', 'Aa', 'Aa', 'no name anywhere: the code'],
  ])('%s → %s / %s (%s)', (code, name, nativeName) => {
    expect(entry(code)).toEqual({ code, name, nativeName });
  });

  it('upper-cases a first letter outside the Basic Multilingual Plane whole', () => {
    const deseret = buildLanguageList((code, locale) =>
      code === 'en' && locale === 'en' ? '\u{10428}nglish' : undefined,
    ).find((l) => l.code === 'en')!;
    expect(deseret.name).toBe('\u{10400}nglish');
  });
});

describe('lookup and names', () => {
  it.each([
    ['pt-BR', 'pt'],
    ['PT_br', 'pt'],
    ['zh-Hant-TW', 'zh'],
    ['EN', 'en'],
    ['ckb', 'ckb'],
    ['fil-PH', 'fil'],
    ['zz', null],
    ['', null],
    ['-', null],
  ])('lookup(%j) → %j', (code, expected) => {
    expect(lookup(code)?.code ?? null).toBe(expected);
  });

  it('names unknown codes by themselves and no code "Unknown"', () => {
    expect(languageName('zz')).toBe('zz');
    expect(languageName('')).toBe('Unknown');
    expect(languageName(null)).toBe('Unknown');
    expect(languageName('pt-BR')).toBe(lookup('pt')!.name);
  });

  it.each([
    [['xx-YY', 'de-AT', 'en'], 'de'],
    [['fil'], 'fil'],
    [['zz', 'qq'], null],
    [[], null],
  ])('preferredLanguage(%j) → %j', (preferred, expected) => {
    expect(preferredLanguage(preferred)).toBe(expected);
  });

  it('labels options with both names unless they agree or the picker is compact', () => {
    const both = { code: 'de', name: 'German', nativeName: 'Deutsch' };
    expect(languageOptionLabel(both)).toBe('German — Deutsch');
    expect(languageOptionLabel(both, true)).toBe('German');
    expect(languageOptionLabel({ code: 'en', name: 'English', nativeName: 'English' })).toBe(
      'English',
    );
  });
});
