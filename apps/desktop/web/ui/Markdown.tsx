// An AI answer as markdown with the renderer's defaults (raw HTML shown as text); its links go
// through the opener and never navigate the web view. A growing answer is rendered block by block:
// finished blocks keep their rendering, only the open one is rendered again, so the work of each
// update follows the size of the open block, not of the whole answer.

import { Fragment, memo, useRef, type MouseEvent, type ReactNode } from 'react';
import ReactMarkdown from 'react-markdown';
import { openUrl } from '../api/plugins';
import { BlockSplitter } from '../text/markdown_blocks';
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

const COMPONENTS = { a: AnswerLink };

const Block = memo(function Block({ text }: { text: string }) {
  return <ReactMarkdown components={COMPONENTS}>{text}</ReactMarkdown>;
});

/** The blocks rendered in a row; the line breaks between them are those of a whole rendering. */
export function MarkdownBlocks({ blocks }: { blocks: readonly string[] }) {
  return (
    <div className="markdown">
      {blocks.map((block, index) => (
        <Fragment key={index}>
          {index > 0 && '\n'}
          <Block text={block} />
        </Fragment>
      ))}
    </div>
  );
}

export function Markdown({ text }: { text: string }) {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  return <MarkdownBlocks blocks={splitter.current.update(text)} />;
}
