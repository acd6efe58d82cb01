/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';

// These follow the engine's own reading line by line, for the version they name.
const FOLLOWING_THE_ENGINE = ['pdf_syntax.ts', 'pdf_streams.ts', 'pdf_objects.ts', 'page_tree.ts'];

describe('the PDF readers and the installed engine', () => {
  it('name the version of PDF.js that is installed', () => {
    const { version } = createRequire(import.meta.url)('pdfjs-dist/package.json') as { version: string };
    const installed = version.split('.').slice(0, 2).join('.');
    const named = (file: string) => /PDF\.js (\d+\.\d+)/.exec(readFileSync(new URL(file, import.meta.url), 'utf8'))?.[1];
    // A new engine reads PDF syntax its own way: compare its reading with each file, then the file's note.
    expect(FOLLOWING_THE_ENGINE.map((file) => [file, named(file)])).toEqual(
      FOLLOWING_THE_ENGINE.map((file) => [file, installed]),
    );
  });
});
