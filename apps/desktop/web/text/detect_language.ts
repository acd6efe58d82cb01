// Guesses the language of a text from the writing systems of its letters, then from letters or
// frequent words that single out one language of a script. One pass over the sample counts the
// scripts; the refinement rules make at most two more passes over the same sample.

export interface DetectionResult {
  language: string | null;
  /** 0 to 1, two decimals; callers accept a language at 0.6 and above. */
  confidence: number;
}

type Range = readonly [number, number];

interface ScriptRow {
  script: string;
  ranges: readonly Range[];
  /** The row's language; null where a rule below decides. */
  language: string | null;
  weight: number;
}

/** Scripts in the order they are tried: a character belongs to the first row that has it. */
export const SCRIPT_TABLE: readonly ScriptRow[] = [
  row(
    'arabic',
    null,
    1,
    [0x0600, 0x06ff],
    [0x0750, 0x077f],
    [0x08a0, 0x08ff],
    [0xfb50, 0xfdff],
    [0xfe70, 0xfeff],
  ),
  row('hebrew', 'he', 0.9, [0x0590, 0x05ff], [0xfb1d, 0xfb4f]),
  row('syriac', 'syr', 1, [0x0700, 0x074f]),
  row('thaana', 'dv', 1, [0x0780, 0x07bf]),
  row('kana', 'ja', 1, [0x3040, 0x30ff]),
  row('han', null, 1, [0x4e00, 0x9fff], [0x3400, 0x4dbf]),
  row('hangul', 'ko', 1, [0xac00, 0xd7af], [0x1100, 0x11ff]),
  row('devanagari', 'hi', 0.75, [0x0900, 0x097f]),
  row('bengali', 'bn', 0.9, [0x0980, 0x09ff]),
  row('gurmukhi', 'pa', 1, [0x0a00, 0x0a7f]),
  row('gujarati', 'gu', 1, [0x0a80, 0x0aff]),
  row('oriya', 'or', 1, [0x0b00, 0x0b7f]),
  row('tamil', 'ta', 1, [0x0b80, 0x0bff]),
  row('telugu', 'te', 1, [0x0c00, 0x0c7f]),
  row('kannada', 'kn', 1, [0x0c80, 0x0cff]),
  row('malayalam', 'ml', 1, [0x0d00, 0x0d7f]),
  row('sinhala', 'si', 1, [0x0d80, 0x0dff]),
  row('thai', 'th', 1, [0x0e00, 0x0e7f]),
  row('lao', 'lo', 1, [0x0e80, 0x0eff]),
  row('tibetan', 'bo', 0.9, [0x0f00, 0x0fff]),
  row('myanmar', 'my', 1, [0x1000, 0x109f]),
  row('georgian', 'ka', 1, [0x10a0, 0x10ff]),
  row('ethiopic', 'am', 0.8, [0x1200, 0x139f]),
  row('khmer', 'km', 1, [0x1780, 0x17ff]),
  row('mongolian', 'mn', 1, [0x1800, 0x18af]),
  row('armenian', 'hy', 1, [0x0530, 0x058f]),
  row('greek', 'el', 0.95, [0x0370, 0x03ff], [0x1f00, 0x1fff]),
  row('cyrillic', null, 1, [0x0400, 0x04ff]),
  row('latin', null, 1, [0x41, 0x5a], [0x61, 0x7a], [0x00c0, 0x024f], [0x1e00, 0x1eff]),
];

const ARABIC = SCRIPT_TABLE.findIndex((r) => r.script === 'arabic');
const KANA = SCRIPT_TABLE.findIndex((r) => r.script === 'kana');
const HAN = SCRIPT_TABLE.findIndex((r) => r.script === 'han');
const CYRILLIC = SCRIPT_TABLE.findIndex((r) => r.script === 'cyrillic');
const LATIN = SCRIPT_TABLE.findIndex((r) => r.script === 'latin');

/** Every row lies in the Basic Multilingual Plane: one byte per code unit maps it to row + 1. */
const SCRIPT_OF = (() => {
  const table = new Uint8Array(0x10000);
  SCRIPT_TABLE.forEach((r, index) => {
    for (const [from, to] of r.ranges) {
      for (let cp = from; cp <= to; cp++) if (table[cp] === 0) table[cp] = index + 1;
    }
  });
  return table;
})();

/** Letters that single out one language of the Arabic script, in the order they are tried. */
export const ARABIC_SCRIPT_LETTERS: ReadonlyArray<readonly [string, ReadonlySet<string>]> = [
  ['ur', letters(0x0679, 0x0688, 0x0691, 0x06ba, 0x06d2, 0x06d3)],
  ['ps', letters(0x067c, 0x0689, 0x0693, 0x0696, 0x069a, 0x06ab, 0x06bc, 0x06cd)],
  ['sd', letters(0x0684, 0x0683, 0x0687, 0x068a, 0x068c, 0x068d, 0x068f, 0x0699, 0x06a6, 0x06bb)],
  ['ckb', letters(0x06b5, 0x0695, 0x06ce)],
  ['ug', letters(0x06c6, 0x06c7, 0x06c8, 0x06cb, 0x06d0)],
];
const PERSIAN_LETTERS = letters(0x067e, 0x0686, 0x0698, 0x06af, 0x06a9, 0x06cc);
const ARABIC_LETTERS = letters(0x0629, 0x0649, 0x064a, 0x0643, 0x0625, 0x0623);

/** Letters that single out one language of the Cyrillic script, in the order they are tried. */
export const CYRILLIC_LETTERS: ReadonlyArray<readonly [string, ReadonlySet<string>]> = [
  ['uk', letters(0x0456, 0x0457, 0x0454, 0x0491)],
  ['be', letters(0x045e, 0x0456)],
  ['sr', letters(0x0452, 0x045b, 0x045f, 0x0458, 0x0459, 0x045a)],
  ['mk', letters(0x0453, 0x045c, 0x0455)],
  ['kk', letters(0x04d9, 0x0493, 0x049b, 0x04a3, 0x04e9, 0x04b1, 0x04af, 0x04bb)],
  ['mn', letters(0x04e9, 0x04af)],
  ['ru', letters(0x044b, 0x044d, 0x0451)],
];

/** Each one code unit, matched after lower-casing. */
const VIETNAMESE_LETTERS: ReadonlySet<number> = new Set([
  0x01a1, // ơ
  0x01b0, // ư
  0x0111, // đ
  ...[
    0x1ea1, 0x1ea3, 0x1ea5, 0x1ea7, 0x1ea9, 0x1eab, 0x1ead, 0x1eaf, 0x1eb1, 0x1eb3, 0x1eb5, 0x1eb7,
    0x1eb9, 0x1ebb, 0x1ebd, 0x1ebf, 0x1ec1, 0x1ec3, 0x1ec5, 0x1ec7, 0x1ec9, 0x1ecb, 0x1ecd, 0x1ecf,
    0x1ed1, 0x1ed3, 0x1ed5, 0x1ed7, 0x1ed9, 0x1edb, 0x1edd, 0x1edf, 0x1ee1, 0x1ee3, 0x1ee5, 0x1ee7,
    0x1ee9, 0x1eeb, 0x1eed, 0x1eef, 0x1ef1, 0x1ef3, 0x1ef5, 0x1ef7, 0x1ef9,
  ],
]);

/** Frequent short words of the Latin-script languages; the order breaks ties. */
export const FREQUENT_WORDS: ReadonlyArray<readonly [string, ReadonlySet<string>]> = (
  [
    ['en', 'the and of to is in that it was with for as this which'],
    ['es', 'el la de que y en los las por con una para del se un no su al lo'],
    ['fr', 'le la les de et des est une que dans qui pour pas du je il ce au ma mes sont'],
    ['de', 'der die das und ist nicht ein eine zu mit den von sich auf'],
    ['it', 'il di che la e un per non una sono della del gli con'],
    ['pt', 'o a de que e do da em um para com não uma os'],
    ['nl', 'de het een en van is dat niet zijn op voor met ook maar'],
    ['sv', 'och att det som en på är av för med inte till den jag'],
    ['da', 'og at det er en til på som med for ikke af jeg har'],
    ['no', 'og det er som en på til ikke for med av jeg har om'],
    ['fi', 'ja on ei se että oli hän ovat kuin mutta tai myös joka niin'],
    ['pl', 'i w nie się na że z do to jest jak po ale co'],
    ['cs', 'a je se na v že to s z do jsou ale jak pro'],
    ['ro', 'și de la în că nu cu pe este un o care mai din'],
    ['hu', 'a az és hogy nem egy is van meg de ez csak már volt'],
    ['tr', 've bir bu da de için ile çok ne olan gibi daha değil ama'],
    ['id', 'yang dan di ini itu dengan untuk tidak dari dalam akan pada juga ada'],
    ['sw', 'na ya wa kwa ni za katika la kuwa hii huo cha lakini pia'],
    ['tl', 'ang ng sa na at mga ay hindi ko siya ito kung para pero'],
    ['la', 'et in est non ad cum quod sed ut qui quae enim esse sunt'],
  ] as const
).map(([code, words]) => [code, new Set(words.split(' '))] as const);

const ARABIC_SCRIPT_INDEX = letterIndex([
  ...ARABIC_SCRIPT_LETTERS.map(([, set]) => set),
  PERSIAN_LETTERS,
  ARABIC_LETTERS,
]);
const PERSIAN = ARABIC_SCRIPT_LETTERS.length;
const ARABIC_ONLY = PERSIAN + 1;
const CYRILLIC_INDEX = letterIndex(CYRILLIC_LETTERS.map(([, set]) => set));

const FREQUENT_WORD_INDEX = (() => {
  const index = new Map<string, number[]>();
  FREQUENT_WORDS.forEach(([, words], l) => {
    for (const word of words) index.set(word, [...(index.get(word) ?? []), l]);
  });
  return index;
})();

const SAMPLE_CODE_POINTS = 20_000;
const MIN_SCRIPT_LETTERS = 20;
const NONE: DetectionResult = { language: null, confidence: 0 };

export function detect_language(text: string): DetectionResult {
  // One walk both finds the end of the sample (a code-point boundary) and counts the scripts.
  const counts = new Array<number>(SCRIPT_TABLE.length).fill(0);
  const firstSeen = new Array<number>(SCRIPT_TABLE.length).fill(Infinity);
  let total = 0;
  let length = 0;
  let end = 0;
  while (end < text.length && length < SAMPLE_CODE_POINTS) {
    const cp = text.codePointAt(end)!;
    end += cp > 0xffff ? 2 : 1;
    length++;
    const slot = cp <= 0xffff ? SCRIPT_OF[cp]! : 0;
    if (slot === 0) continue;
    const index = slot - 1;
    if (counts[index] === 0) firstSeen[index] = length;
    counts[index]!++;
    total++;
  }
  if (total < MIN_SCRIPT_LETTERS) return NONE;

  let winner = 0;
  for (let i = 1; i < counts.length; i++) {
    const better = counts[i]! > counts[winner]!;
    const tieMetEarlier = counts[i] === counts[winner] && firstSeen[i]! < firstSeen[winner]!;
    if (better || tieMetEarlier) winner = i;
  }
  const share = counts[winner]! / total;
  const sample = text.slice(0, end);

  let result: DetectionResult;
  if (winner === ARABIC) result = arabicScript(sample, length, share);
  else if (winner === CYRILLIC) result = cyrillic(sample, share);
  else if (winner === LATIN) result = latin(sample, share);
  else if (winner === HAN) {
    result =
      counts[KANA]! / counts[HAN]! > 0.05
        ? { language: 'ja', confidence: share }
        : { language: 'zh', confidence: 0.9 * share };
  } else {
    const r = SCRIPT_TABLE[winner]!;
    result = { language: r.language, confidence: share * r.weight };
  }
  return { language: result.language, confidence: roundHalfUp(result.confidence) };
}

function arabicScript(sample: string, length: number, share: number): DetectionResult {
  const counts = countByLanguage(sample, ARABIC_SCRIPT_INDEX);
  for (let i = 0; i < ARABIC_SCRIPT_LETTERS.length; i++) {
    const ratio = counts[i]! / length;
    if (ratio > 0.008) {
      return {
        language: ARABIC_SCRIPT_LETTERS[i]![0],
        confidence: share * Math.min(1, 0.6 + 10 * ratio),
      };
    }
  }
  const persian = counts[PERSIAN]!;
  const arabic = counts[ARABIC_ONLY]!;
  if (persian + arabic === 0) return { language: 'ar', confidence: 0.4 * share };
  const d = Math.abs(persian - arabic) / (persian + arabic);
  return { language: persian >= arabic ? 'fa' : 'ar', confidence: share * (0.5 + d / 2) };
}

function cyrillic(sample: string, share: number): DetectionResult {
  const lower = sample.toLowerCase();
  let length = 0;
  for (let i = 0; i < lower.length; i++) {
    if (lower.codePointAt(i)! > 0xffff) i++;
    length++;
  }
  const counts = countByLanguage(lower, CYRILLIC_INDEX);
  for (let i = 0; i < CYRILLIC_LETTERS.length; i++) {
    if (counts[i]! / length > 0.004)
      return { language: CYRILLIC_LETTERS[i]![0], confidence: 0.9 * share };
  }
  return { language: 'ru', confidence: 0.55 * share };
}

const WORD = /\p{L}+/gu;

function latin(sample: string, share: number): DetectionResult {
  const lower = sample.toLowerCase();
  const words = lower.match(WORD) ?? [];
  if (words.length < 5) return NONE;

  // Measured in code units, as the sample's length is.
  if (countIn(lower, VIETNAMESE_LETTERS) / lower.length > 0.03) {
    return { language: 'vi', confidence: 0.95 * share };
  }

  const hits = new Array<number>(FREQUENT_WORDS.length).fill(0);
  for (const word of words) {
    const languages = FREQUENT_WORD_INDEX.get(word);
    if (languages) for (const i of languages) hits[i]!++;
  }
  // The best and second-best scores; on a tie the earlier language stays best.
  let best = -1;
  let bestScore = 0;
  let secondScore = 0;
  hits.forEach((count, index) => {
    const score = count / words.length;
    if (score > bestScore) {
      secondScore = bestScore;
      bestScore = score;
      best = index;
    } else if (score > secondScore) {
      secondScore = score;
    }
  });
  if (best < 0) return NONE;
  const c = bestScore;
  const d = secondScore;
  return {
    language: FREQUENT_WORDS[best]![0],
    confidence: share * Math.min(1, (c - d) / c + 0.2) * Math.min(1, 5 * c),
  };
}

function countIn(text: string, codes: ReadonlySet<number>): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) if (codes.has(text.charCodeAt(i))) count++;
  return count;
}

/** Counts, in one pass, the characters of `text` in each language's letter set. */
function countByLanguage(text: string, index: LetterIndex): number[] {
  const counts = new Array<number>(index.languages).fill(0);
  for (let i = 0; i < text.length; i++) {
    const languages = index.byCode.get(text.charCodeAt(i));
    if (languages) for (const l of languages) counts[l]!++;
  }
  return counts;
}

interface LetterIndex {
  languages: number;
  byCode: Map<number, number[]>;
}

/** Every letter in these tables is one code unit: a map from code unit to the sets that hold it. */
function letterIndex(sets: readonly ReadonlySet<string>[]): LetterIndex {
  const byCode = new Map<number, number[]>();
  sets.forEach((set, l) => {
    for (const letter of set) {
      const code = letter.charCodeAt(0);
      const list = byCode.get(code) ?? [];
      list.push(l);
      byCode.set(code, list);
    }
  });
  return { languages: sets.length, byCode };
}

function roundHalfUp(value: number): number {
  return Math.floor(value * 100 + 0.5 + 1e-9) / 100;
}

function row(
  script: string,
  language: string | null,
  weight: number,
  ...ranges: Range[]
): ScriptRow {
  return { script, ranges, language, weight };
}

function letters(...codePoints: number[]): ReadonlySet<string> {
  return new Set(codePoints.map((cp) => String.fromCodePoint(cp)));
}
