import { describe, expect, it } from 'vitest';
import { openableLink } from './links';

describe('links in AI answers', () => {
  it.each([
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['http://example.org', 'http://example.org/'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['tel:+4912345', 'tel:+4912345'],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['zorvane://localhost/index.html', null],
    ['/index.html', null],
    ['#top', null],
    ['', null],
    [undefined, null],
  ])('%s → %s', (href, expected) => {
    expect(openableLink(href)).toBe(expected);
  });
});
