// The language list every picker and message uses. Display names come from the platform's locale
// data, so only the codes, their order rules and the fallbacks are fixed here; the English and
// native names themselves differ between engines.

export interface LanguageEntry {
  code: string;
  /** English display name. */
  name: string;
  /** The language's name in itself; `name` when the platform has none. */
  nativeName: string;
}

const ISO_639_1 = (
  'aa ab ae af ak am an ar as av ay az ba be bg bi bm bn bo br bs ca ce ch co cr cs cu cv cy da ' +
  'de dv dz ee el en eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy ' +
  'hz ia id ie ig ii ik io is it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg ' +
  'li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv ny oc oj om or ' +
  'os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st su sv sw ta ' +
  'te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu'
).split(' ');

/** Codes beyond ISO 639-1, with the English name used when the platform has none. */
const FURTHER_NAMES: Readonly<Record<string, string>> = {
  ckb: 'Central Kurdish',
  yue: 'Cantonese',
  fil: 'Filipino',
  ota: 'Ottoman Turkish',
  syr: 'Syriac',
  grc: 'Ancient Greek',
  hbo: 'Biblical Hebrew',
};

export const LANGUAGE_CODES: readonly string[] = [...ISO_639_1, ...Object.keys(FURTHER_NAMES)];

export const COMMON_LANGUAGE_CODES: readonly string[] =
  'en zh es ar hi fr pt ru bn ja de ur fa tr ko it vi id sw he'.split(' ');

/**
 * Names a language code: `displayName(code, locale)` gives the platform's name of `code` in
 * `locale`, or undefined when it has none.
 */
export type DisplayNameSource = (code: string, locale: string) => string | undefined;

/** The platform's display names (Intl.DisplayNames), without the engine's silent fallbacks. */
export const platformDisplayNames: DisplayNameSource = (() => {
  const byLocale = new Map<string, Intl.DisplayNames | null>();
  const namesIn = (locale: string): Intl.DisplayNames | null => {
    let names = byLocale.get(locale);
    if (names === undefined) {
      names = null;
      try {
        // An unsupported locale would silently fall back to the user's locale and give a name
        // that is not in the language itself.
        if (Intl.DisplayNames.supportedLocalesOf([locale]).length > 0) {
          names = new Intl.DisplayNames([locale], { type: 'language', fallback: 'none' });
        }
      } catch {
        names = null;
      }
      byLocale.set(locale, names);
    }
    return names;
  };
  return (code, locale) => {
    try {
      return namesIn(locale)?.of(code) ?? undefined;
    } catch {
      return undefined;
    }
  };
})();

/** Builds the sorted language list from a display-name source. */
export function buildLanguageList(displayName: DisplayNameSource): LanguageEntry[] {
  const entries = LANGUAGE_CODES.map((code) => {
    const english = displayName(code, 'en');
    const name = upperFirst(english && english !== code ? english : (FURTHER_NAMES[code] ?? code));
    const own = displayName(code, code);
    const nativeName = own && own !== code ? upperFirst(own) : name;
    return { code, name, nativeName };
  });
  const collator = new Intl.Collator('en');
  return entries.sort((a, b) => collator.compare(a.name, b.name));
}

// Built on first use: the platform's locale data for some 200 languages takes tens of
// milliseconds to load, too long to spend before the window's first screen.
let languages: readonly LanguageEntry[] | null = null;
let byCode: ReadonlyMap<string, LanguageEntry> | null = null;

/** The list of every picker, sorted by English name. */
export function languageList(): readonly LanguageEntry[] {
  languages ??= buildLanguageList(platformDisplayNames);
  return languages;
}

function entryOf(code: string): LanguageEntry | undefined {
  byCode ??= new Map(languageList().map((entry) => [entry.code, entry]));
  return byCode.get(code);
}

/** The entry of `code`, else of its primary subtag ("pt-BR" → pt), else null. */
export function lookup(code: string | null | undefined): LanguageEntry | null {
  if (!code) return null;
  const exact = entryOf(code);
  if (exact) return exact;
  const primary = code.toLowerCase().split(/[-_]/, 1)[0] ?? '';
  return entryOf(primary) ?? null;
}

/** The English name of `code`; the code itself when unknown; "Unknown" for no code. */
export function languageName(code: string | null | undefined): string {
  if (!code) return 'Unknown';
  return lookup(code)?.name ?? code;
}

/** The two groups of every language picker: the common languages, and the whole list. */
export function commonAndAll(): { common: LanguageEntry[]; all: readonly LanguageEntry[] } {
  const common: LanguageEntry[] = [];
  for (const code of COMMON_LANGUAGE_CODES) {
    const entry = entryOf(code);
    if (entry) common.push(entry);
  }
  return { common, all: languageList() };
}

/** The text of a picker option: name and native name, or the name alone. */
export function languageOptionLabel(entry: LanguageEntry, compact = false): string {
  return compact || entry.name === entry.nativeName
    ? entry.name
    : `${entry.name} — ${entry.nativeName}`;
}

/** The code of the first of the browser's preferred languages that the list knows, else null. */
export function preferredLanguage(
  preferred: readonly string[] = browserLanguages(),
): string | null {
  for (const tag of preferred) {
    const entry = lookup(tag);
    if (entry) return entry.code;
  }
  return null;
}

function browserLanguages(): readonly string[] {
  const nav = (globalThis as { navigator?: { languages?: readonly string[]; language?: string } })
    .navigator;
  if (nav?.languages?.length) return nav.languages;
  return nav?.language ? [nav.language] : [];
}

function upperFirst(text: string): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + text.slice(head.length);
}
