import { describe, expect, it } from 'vitest';
import { detect_language } from './detect_language';

// Samples whose script letters are all of one script, so the share is 1 and the confidence is
// the rule's own factor.
describe('detect_language', () => {
  it.each([
    ['ru with ы', 'Мы были в городе весь день, и вечером мы пошли домой пешком.', 'ru', 0.9],
    [
      'ru without ы э ё',
      'Она читала книгу у окна, пока на улице шел дождь и ветер гнал листья.',
      'ru',
      0.55,
    ],
    [
      'uk (і and ї win before be)',
      'Київ є столицею України, і він дуже гарний навесні.',
      'uk',
      0.9,
    ],
    ['ur', 'یہ ایک اچھی کتاب ہے اور میں نے اسے پڑھا ہے', 'ur', 1],
    ['fa', 'این کتاب را پدرم به من داد و من آن را بسیار دوست دارم', 'fa', 1],
    ['ar', 'هذه جملة عربية مكتوبة للاختبار في مدينة كبيرة وهي جميلة', 'ar', 1],
    ['ar without telling letters', 'ذهب الرجل مع الولد نحو السوق صباحا ثم عاد مساء', 'ar', 0.4],
    // 23 han and 7 kana: the han share, 23 / 30.
    [
      'ja (mostly kanji, kana above 5 % of it)',
      '東京都庁舎は新宿区西新宿二丁目にある日本国首都の行政機関です',
      'ja',
      0.77,
    ],
    // 28 han and 1 kana (under 5 %): 0.9 × 28 / 29.
    [
      'zh (kana under 5 % of the han)',
      '東京都新宿区西新宿二丁目八番一号東京都庁舎所在地本庁舎建物の前',
      'zh',
      0.87,
    ],
    ['zh', '中华人民共和国是世界上人口最多的国家之一，首都是北京。', 'zh', 0.9],
    [
      'vi',
      'Tiếng Việt là ngôn ngữ chính thức của nước Cộng hòa Xã hội chủ nghĩa Việt Nam.',
      'vi',
      0.95,
    ],
    ['he', 'זהו משפט בעברית שנכתב לצורך בדיקה של זיהוי השפה', 'he', 0.9],
    ['hi', 'यह एक हिंदी वाक्य है जो भाषा पहचान की जांच के लिए लिखा गया है', 'hi', 0.75],
    ['ko', '한국어 문장은 한글로 쓰여 있으며 언어 감지를 시험합니다', 'ko', 1],
    ['el', 'Αυτή είναι μια ελληνική πρόταση για τον έλεγχο της γλώσσας', 'el', 0.95],
  ])('%s', (_, text, language, confidence) => {
    expect(detect_language(text)).toEqual({ language, confidence });
  });

  it.each([
    ['English', 'It was the best of times, it was the worst of times, it was the age of wisdom.'],
    [
      'English in capitals',
      'IT WAS THE BEST OF TIMES, IT WAS THE WORST OF TIMES, IT WAS THE AGE OF WISDOM.',
    ],
  ])('%s gives en, accepted', (_, text) => {
    const result = detect_language(text);
    expect(result.language).toBe('en');
    expect(result.confidence).toBeGreaterThanOrEqual(0.6);
  });

  it('scores the Latin rule by the margin over the runner-up', () => {
    // en holds "the" and "in" (2 of 6 words); la, pt, cs and hu hold one each.
    expect(detect_language('the elephant sat in a bathtub')).toEqual({
      language: 'en',
      confidence: 0.7,
    });
  });

  it.each([
    ['19 letters', 'Chapter 4: Short History — 12'],
    ['fewer than five words', 'Internationalization standardization'],
    ['four words, frequent or not', 'the internationalization of standardization'],
    ['no frequent word', 'Zorvane xylophones quickly jumped quartz blocks'],
    ['digits and punctuation only', '1234567890 !!! ??? 1234567890 --- 1234567890'],
  ])('%s gives no language', (_, text) => {
    expect(detect_language(text)).toEqual({ language: null, confidence: 0 });
  });

  it('breaks a tie between scripts by the one met first, rounding half up', () => {
    const greek = 'αβγδεζηθικ';
    const armenian = 'աբգդեզէըթժ';
    expect(detect_language(greek + armenian)).toEqual({ language: 'el', confidence: 0.48 });
    expect(detect_language(armenian + greek)).toEqual({ language: 'hy', confidence: 0.5 });
  });

  it('reads only the first 20,000 code points', () => {
    const english = 'the cat and the dog were in the house with the family ';
    const russian = 'Мы были в городе весь день. ';
    expect(detect_language(english.repeat(400) + russian.repeat(2000)).language).toBe('en');
    // 20,000 characters outside the Basic Multilingual Plane fill the sample (40,000 code units).
    expect(detect_language('😀'.repeat(20_000) + english.repeat(10))).toEqual({
      language: null,
      confidence: 0,
    });
    expect(detect_language('😀'.repeat(19_990) + english.repeat(10)).language).toBe(null);
    expect(detect_language('😀'.repeat(19_000) + english.repeat(10)).language).toBe('en');
  });

  it('lowers the confidence when frequent words are rare', () => {
    // One frequent word in ten: 0.1 × 5.
    const text = 'the quick brown foxes jumped over lazy sleeping dogs today';
    expect(detect_language(text)).toEqual({ language: 'en', confidence: 0.5 });
  });

  it('gives fa on as many Persian as Arabic letters, at half confidence', () => {
    expect(detect_language('پة'.repeat(5) + ' سلام بر همه دوستان')).toEqual({
      language: 'fa',
      confidence: 0.5,
    });
  });

  it('needs more than 0.4 % of telling Cyrillic letters', () => {
    const russian = 'Мы были в городе весь день, и вечером мы пошли домой пешком. ';
    // One і in about 310 characters: 0.32 %.
    expect(detect_language(russian.repeat(5) + 'і').language).toBe('ru');
    expect(detect_language(russian.repeat(2) + 'і').language).toBe('uk');
  });

  it('needs more than 0.8 % of telling letters for ur', () => {
    const persian = 'این کتاب را پدرم به من داد و من آن را بسیار دوست دارم. ';
    // One ے in about 280 characters: 0.36 %.
    expect(detect_language(persian.repeat(5) + 'ے').language).toBe('fa');
    expect(detect_language(persian + 'ےے').language).toBe('ur');
  });

  it('weighs the share of the winning script', () => {
    // 30 Cyrillic letters with ы beside 10 Latin ones: share 0.75.
    const result = detect_language('мыло мыло мыло мыло мыло мыло мыло ы ы abcdefghij');
    expect(result).toEqual({ language: 'ru', confidence: 0.68 });
  });
});
