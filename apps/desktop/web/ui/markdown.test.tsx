import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { BlockSplitter } from '../text/markdown_blocks';
import { MarkdownBlocks } from './Markdown';

const whole = (text: string) => renderToStaticMarkup(<MarkdownBlocks blocks={[text]} />);

const answers: [string, string][] = [
  [
    'structured answer',
    '## Grammar\n\nThe verb *geht* is\nthe third person.\n\n1. **gehen** — to go\n2. geht\n\n   Used with *er*.\n\n' +
      '- nested\n  - deeper\n\n    still deeper\n- back\n\n> A quote\ncontinued lazily\n\n```python\ndef f():\n\n    return 1\n```\n\n' +
      '***\n\nSetext\n======\n\n    indented code\n\n    more\n\n<div>raw\n\n</div>\n\nLast line with `code` and [a link](https://example.org)',
  ],
  ['a fence inside a list item', '- item\n\n  ```\n  code\n\n  more\n  ```\n\n- next\n\nText after.'],
  ['a definition at the very end', 'See [docs] and [docs].\n\nMore text.\n\n[docs]: https://example.org "Docs"\n'],
  ['more blocks than one group holds', Array.from({ length: 150 }, (_, i) => (i % 10 === 9 ? `- item ${i}` : `Para ${i}.`)).join('\n\n')],
  ['an unclosed fence', 'Intro\n\n```\nnever closed\n\nstill code'],
];

describe('Markdown rendered by blocks', () => {
  it.each(answers)('renders %s as a whole rendering would, at every length it streams through', (_name, answer) => {
    const splitter = new BlockSplitter();
    // Uneven deltas, as a stream delivers them.
    // A whole rendering at every length of a long answer takes too long: every few lengths there.
    const every = answer.length > 1000 ? 9 : 1;
    for (let end = 0, step = 1, n = 0; end < answer.length; step = (step % 7) + 1, n++) {
      end = Math.min(answer.length, end + step);
      const text = answer.slice(0, end);
      const blocks = splitter.update(text);
      if (n % every !== 0) continue;
      expect(renderToStaticMarkup(<MarkdownBlocks blocks={blocks} />)).toBe(whole(text));
    }
    expect(renderToStaticMarkup(<MarkdownBlocks blocks={splitter.update(answer)} />)).toBe(whole(answer));
  });
});
