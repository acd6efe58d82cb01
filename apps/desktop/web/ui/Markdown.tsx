// An AI answer as markdown with the renderer's defaults (raw HTML shown as text); its links go
// through the opener and never navigate the web view.

import type { MouseEvent, ReactNode } from 'react';
import ReactMarkdown from 'react-markdown';
import { openUrl } from '../api/plugins';
import { openableLink } from './links';

function AnswerLink({ href, children }: { href?: string; children?: ReactNode }) {
  const target = openableLink(href);
  const follow = (event: MouseEvent) => {
    event.preventDefault();
    if (target) void openUrl(target).catch(() => undefined);
  };
  return (
    <a href={target ?? undefined} onClick={follow} title={target ?? undefined}>
      {children}
    </a>
  );
}

export function Markdown({ text }: { text: string }) {
  return (
    <div className="markdown">
      <ReactMarkdown components={{ a: AnswerLink }}>{text}</ReactMarkdown>
    </div>
  );
}
