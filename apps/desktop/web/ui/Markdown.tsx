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

// Finished blocks go in groups that are compared block by block, so a long answer costs a frame
// one comparison per block and a rendering of the open block only.
const GROUP = 64;

const Group = memo(
  function Group({ blocks, first }: { blocks: readonly string[]; first: boolean }) {
    return blocks.map((block, index) => (
      <Fragment key={index}>
        {(index > 0 || !first) && '\n'}
        <Block text={block} />
      </Fragment>
    ));
  },
  (a, b) =>
    a.first === b.first &&
    a.blocks.length === b.blocks.length &&
    a.blocks.every((block, i) => block === b.blocks[i]),
);

/** The blocks rendered in a row; the line breaks between them are those of a whole rendering. */
export function MarkdownBlocks({ blocks }: { blocks: readonly string[] }) {
  const groups: string[][] = [];
  for (let at = 0; at < blocks.length; at += GROUP) groups.push(blocks.slice(at, at + GROUP));
  return (
    <div className="markdown">
      {groups.map((group, index) => (
        <Group key={index} blocks={group} first={index === 0} />
      ))}
    </div>
  );
}

export function Markdown({ text }: { text: string }) {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  return <MarkdownBlocks blocks={splitter.current.update(text)} />;
}
