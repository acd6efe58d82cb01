import { describe, expect, it } from 'vitest';
import { combineDetachedAccents, composeAccent } from './accents';

describe('composeAccent', () => {
  it.each([
    ['e', '\u00b4', 'é'],
    ['a', '`', 'à'],
    ['o', '\u02c6', 'ô'],
    ['a', '^', 'â'],
    ['n', '\u02dc', 'ñ'],
    ['i', '\u00a8', 'ï'],
    ['c', '\u00b8', 'ç'],
    ['E', '\u00b4', 'É'],
    ['\u0131', '\u00b4', 'í'],
    ['z', '\u02c7', 'ž'],
    ['o', '\u02dd', 'ő'],
    ['a', '\u02db', 'ą'],
    ['u', '\u02da', 'ů'],
    ['g', '\u02d8', 'ğ'],
    ['z', '\u02d9', 'ż'],
    ['a', '\u00af', 'ā'],
    // No composed character: left alone.
    ['t', '\u00b4', null],
    ['q', '\u00a8', null],
    // Not an accent, not a letter.
    ['e', "'", null],
    ['1', '\u00b4', null],
  ])('%s with %s → %s', (letter, accent, composed) => {
    expect(composeAccent(letter, accent)).toBe(composed);
  });
});

// Items as the PDF engine gives them for our fixture's first line (TeX's 7-bit accents at 14 pt):
// each accent ends an item, and the next item starts back under it with the letter.
const item = (str: string, x: number, width: number, hasEOL = false, y = 700) => ({
  str,
  transform: [14, 0, 0, 14, x, y],
  width,
  height: 14,
  hasEOL,
});

describe('combineDetachedAccents', () => {
  it('puts each accent back on its letter, before or after it, and keeps the line where it is drawn', () => {
    const line = [
      item('Les exp´', 72, 53.69),
      item('eriences du garc', 121.03, 103.49),
      item('¸on sont d´', 219.85, 66.92),
      item('ej`', 282.11, 15.55),
      item('a not´', 293, 35.8),
      item('ees.', 324.14, 26.46, true),
    ];
    const [one, ...rest] = combineDetachedAccents(line);
    expect(rest).toEqual([]);
    expect(one!.str).toBe('Les expériences du garçon sont déjà notées.');
    expect(one!.str).toBe(one!.str.normalize('NFC'));
    expect(one!.transform).toEqual([14, 0, 0, 14, 72, 700]);
    expect(one!.width).toBeCloseTo(324.14 + 26.46 - 72, 6);
    expect(one!.hasEOL).toBe(true);
  });

  it.each([
    ['text that goes on forward after a spacing accent', [item('a´', 72, 12), item('e', 100, 7)]],
    ['an accent at the end of a line', [item('exp´', 72, 30, true), item('eriences', 94, 50, false, 686)]],
    ['a letter on another line', [item('exp´', 72, 30), item('eriences', 94, 50, false, 650)]],
    ['a backtick right before a word in plain text', [item('run `', 72, 30), item('ls', 102, 10)]],
    ['an accent on no composable letter', [item('don´', 72, 30), item('t', 98, 4)]],
    // A typed acute standing for an apostrophe, the next word going on in another font right
    // where it ends (or a hair before it).
    ['an item in another font that starts right at an accent', [item('qu´', 72, 20), { ...item('il', 92, 6), fontName: 'g_d0_f2' }]],
    ['an item that starts a hair before an accent ends', [item('qu´', 72, 20), item('il', 91.5, 6)]],
  ])('leaves %s alone', (_name, items) => {
    expect(combineDetachedAccents(items)).toEqual(items);
  });

  it('never combines across a marked-content marker', () => {
    const items = [item('exp´', 72, 30), { type: 'endMarkedContent' }, item('eriences', 98, 50)];
    expect(combineDetachedAccents(items)).toEqual(items);
  });
});
