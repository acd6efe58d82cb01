import { describe, expect, it } from 'vitest';
import { ParagraphBlocks } from './paragraph_blocks';

describe('ParagraphBlocks', () => {
  // [case, the text as it arrives, the paragraphs last shown]
  it.each<[string, string[], string[]]>([
    ['one paragraph', ['Im Tal ', 'lag ein Dorf.'], ['Im Tal lag ein Dorf.']],
    ['a blank line split across two pieces', ['Erstens.\n', '\nZweitens.'], ['Erstens.\n\n', 'Zweitens.']],
    ['several paragraphs in one piece', ['A.\n\nB.\n\nC.'], ['A.\n\n', 'B.\n\n', 'C.']],
    ['a run of three line breaks', ['A.\n\n\nB.'], ['A.\n\n', '\nB.']],
    ['a text ending in a blank line shows an empty paragraph after it', ['A.\n\n'], ['A.\n\n', '']],
    ['a single line break stays inside its paragraph', ['A.\nB.'], ['A.\nB.']],
    ['an empty text has no paragraph', [''], []],
  ])('%s', (_case, arrivals, paragraphs) => {
    const blocks = new ParagraphBlocks();
    let text = '';
    let shown: string[] = [];
    for (const piece of arrivals) shown = blocks.update((text += piece));
    expect(shown).toEqual(paragraphs);
    expect(shown.join('')).toBe(text);
  });

  it('keeps finished paragraphs as they were while the text grows, and starts over on a replaced text', () => {
    const text = Array.from({ length: 40 }, (_, n) => `Satz ${n}. `.repeat(n % 5) + (n % 3 === 0 ? '\n\n' : '\n')).join('');
    const blocks = new ParagraphBlocks();
    let finished: string[] = [];
    for (let end = 1; end <= text.length; end += 7) {
      const shown = blocks.update(text.slice(0, end));
      expect(shown.join('')).toBe(text.slice(0, end));
      expect(shown.slice(0, finished.length)).toEqual(finished);
      for (const paragraph of shown.slice(0, -1)) expect(paragraph).toMatch(/\n\n$/);
      finished = shown.slice(0, -1);
    }
    expect(finished.length).toBeGreaterThan(5);
    expect(blocks.update('Neu.\n\nText')).toEqual(['Neu.\n\n', 'Text']);
  });
});
