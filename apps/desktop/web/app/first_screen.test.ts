/// <reference types="node" />
// The page's first script carries the first screen only: the reader, the AI panel, the PDF engine
// and the Markdown renderer arrive with the reading screens' own script (reading_screens.ts, loaded
// by a dynamic import). A static import that pulls one of them into the first script makes every
// start slower without failing anything else.

import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, normalize } from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = new URL('..', import.meta.url).pathname;

// Value imports and re-exports only: `import type` disappears from the built script.
const STATIC_IMPORT =
  /^\s*(?:import|export)\s+(?!type\s)(?:[\s\S]*?\s+from\s+)?['"]([^'"]+)['"]/gm;

function resolveImport(from: string, spec: string): string | null {
  const base = normalize(join(dirname(from), spec));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) {
    if (/\.tsx?$/.test(candidate) && existsSync(join(ROOT, candidate))) return candidate;
  }
  return null;
}

/** The modules the page's first script holds: our files and the packages they name. */
function firstScript(entry: string): { files: Set<string>; packages: Set<string> } {
  const files = new Set<string>();
  const packages = new Set<string>();
  const visit = (file: string) => {
    if (files.has(file)) return;
    files.add(file);
    const text = readFileSync(join(ROOT, file), 'utf8');
    for (const [, spec] of text.matchAll(STATIC_IMPORT)) {
      if (!spec) continue;
      if (!spec.startsWith('.')) {
        packages.add(spec);
        continue;
      }
      const target = resolveImport(file, spec);
      if (target) visit(target);
    }
  };
  visit(entry);
  return { files, packages };
}

describe("the page's first script", () => {
  const { files, packages } = firstScript('app/main.tsx');

  it('reaches the first screens and the stores', () => {
    expect(files).toContain('app/Root.tsx');
    expect(files).toContain('library/LibraryScreen.tsx');
    expect(files).toContain('app/Onboarding.tsx');
    expect(files).toContain('app/slots.tsx');
  });

  it('holds none of the reading screens, the PDF engine or the Markdown renderer', () => {
    const reading = [...files].filter((f) => /^(reader|panel)\//.test(f) || f === 'app/reading_screens.ts');
    expect(reading).toEqual([]);
    const heavy = [...packages].filter((p) => /^(pdfjs-dist|react-markdown)(\/|$)/.test(p));
    expect(heavy).toEqual([]);
  });
});
