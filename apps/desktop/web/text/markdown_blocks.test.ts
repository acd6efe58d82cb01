import { describe, expect, it } from 'vitest';
import { BlockSplitter, finishedBlocks, splitBlocks } from './markdown_blocks';

describe('splitBlocks', () => {
  const cases: [string, string, string[]][] = [
    ['paragraphs', 'One.\n\nTwo.\n\nThree\n', ['One.\n\n', 'Two.\n\n', 'Three\n']],
    ['a partial last line stays with the open block', 'One.\n\nTw', ['One.\n\nTw']],
    ['a heading before a paragraph', '# Title\nText\n', ['# Title\n', 'Text\n']],
    ['blank lines inside a code fence', '```js\nx\n\n\ny\n```\n\nAfter\n', ['```js\nx\n\n\ny\n```\n\n', 'After\n']],
    ['an unclosed fence swallows the rest', '```\nx\n\nNot a paragraph\n', ['```\nx\n\nNot a paragraph\n']],
    ['a list loose over blank lines', '- a\n\n- b\n\nAfter\n', ['- a\n\n- b\n\n', 'After\n']],
    ['a list item continued by indentation', '1. a\n\n   more of a\n\nAfter\n', ['1. a\n\n   more of a\n\n', 'After\n']],
    ['a paragraph interrupted by a list', 'Intro:\n- a\n- b\n', ['Intro:\n', '- a\n- b\n']],
    ['a block quote', '> q\n> r\n\nText\n', ['> q\n> r\n\n', 'Text\n']],
    ['an indented code block over a blank line', 'Text\n\n    a\n\n    b\n\nEnd\n', ['Text\n\n', '    a\n\n    b\n\n', 'End\n']],
    ['trailing white space is no block', 'One.\n\n  \n', ['One.\n\n  \n']],
  ];
  it.each(cases)('%s', (_name, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });

  it('keeps the answer whole once a link reference definition appears', () => {
    const text = 'See [the docs].\n\nMore.\n\n[the docs]: https://example.org\n';
    expect(splitBlocks(text)).toEqual([text]);
  });
});

describe('finishedBlocks', () => {
  // Text that looks finished until the next line shows the block goes on.
  const continuing: [string, string][] = [
    ['a list whose next item is still being written', '1. a\n\n2'],
    ['a list whose next item has arrived', '1. a\n\n2. b\n'],
    ['a fence whose closing line is partial', '```\ncode\n\n``'],
    ['a paragraph whose underline is partial', 'Title\n=='],
    ['a list item continued after a blank line', '- a\n\n  b\n'],
  ];
  it.each(continuing)('finishes nothing for %s', (_name, text) => {
    expect(finishedBlocks(text).blocks).toEqual([]);
  });

  it('finishes a block only once the next one starts on a complete line', () => {
    expect(finishedBlocks('One.\n\nTw').blocks).toEqual([]);
    expect(finishedBlocks('One.\n\nTwo\n').blocks).toEqual(['One.\n\n']);
  });
});

describe('BlockSplitter', () => {
  it('follows a growing answer with the same blocks as a split of the whole', () => {
    const answer = '# Notes\n\nIntro text.\n\n- one\n\n- two\n  more\n\n```\nx\n\ny\n```\n\n1. a\n2. b\n\nEnd.';
    const splitter = new BlockSplitter();
    let finished: string[] = [];
    for (let end = 1; end <= answer.length; end++) {
      const blocks = splitter.update(answer.slice(0, end));
      expect(blocks.join('')).toBe(answer.slice(0, end).trim() === '' ? '' : answer.slice(0, end));
      // A finished block never changes again.
      expect(blocks.slice(0, finished.length)).toEqual(finished);
      finished = blocks.slice(0, -1);
    }
    expect(splitter.update(answer)).toEqual(splitBlocks(answer));
  });

  it('starts over when the text is replaced rather than continued', () => {
    const splitter = new BlockSplitter();
    splitter.update('First.\n\nSecond.\n\nThi');
    expect(splitter.update('Other.\n\nText\n')).toEqual(['Other.\n\n', 'Text\n']);
  });
});
