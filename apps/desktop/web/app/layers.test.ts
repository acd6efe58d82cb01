/// <reference types="node" />
// The folders of the front end import downwards only, and no module reaches itself again through
// its imports: a screen's import in a shared folder, or a circle between stores, fails here.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = new URL('..', import.meta.url).pathname;

// What each folder may import besides itself.
const MAY_IMPORT: Record<string, readonly string[]> = {
  text: [],
  pdf: [],
  api: ['text'],
  stores: ['api', 'text'],
  ui: ['api', 'text'],
  reader: ['api', 'text', 'pdf', 'stores', 'ui'],
  library: ['api', 'text', 'stores', 'ui'],
  panel: ['api', 'text', 'pdf', 'stores', 'ui', 'reader'],
  app: ['api', 'text', 'pdf', 'stores', 'ui', 'reader', 'library', 'panel'],
};

function sources(folder: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(join(ROOT, folder))) {
    const path = join(folder, name);
    if (statSync(join(ROOT, path)).isDirectory()) found.push(...sources(path));
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) found.push(path);
  }
  return found;
}

function resolveImport(from: string, spec: string): string | null {
  const base = normalize(join(dirname(from), spec));
  for (const candidate of [`${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) {
    if (existsSync(join(ROOT, candidate))) return candidate;
  }
  return null;
}

const graph = new Map<string, string[]>();
for (const folder of Object.keys(MAY_IMPORT)) {
  for (const file of sources(folder)) {
    const text = readFileSync(join(ROOT, file), 'utf8');
    const specs = [...text.matchAll(/(?:from|import)\s+['"](\.{1,2}\/[^'"]+)['"]/g)].map((m) => m[1]!);
    graph.set(
      file,
      specs.map((spec) => resolveImport(file, spec)).filter((f): f is string => f !== null),
    );
  }
}

const folderOf = (file: string) => file.split('/')[0]!;

describe('front-end layers', () => {
  it('sees the modules', () => {
    expect(graph.has('stores/documents.ts')).toBe(true);
    expect(graph.get('app/Root.tsx')).toContain('stores/app.ts');
    expect(graph.get('reader/page_sizes_worker.ts')).toContain('pdf/page_tree.ts');
  });

  it('imports only from the same folder or a folder below', () => {
    const upward: string[] = [];
    for (const [file, imports] of graph) {
      for (const target of imports) {
        const [from, to] = [folderOf(file), folderOf(target)];
        if (from !== to && !MAY_IMPORT[from]?.includes(to)) {
          upward.push(`${file} -> ${relative(ROOT, join(ROOT, target))}`);
        }
      }
    }
    expect(upward).toEqual([]);
  });

  it('has no import circle', () => {
    const circles: string[] = [];
    const state = new Map<string, 'open' | 'done'>();
    const path: string[] = [];
    const visit = (file: string) => {
      state.set(file, 'open');
      path.push(file);
      for (const next of graph.get(file) ?? []) {
        if (state.get(next) === 'open') circles.push([...path.slice(path.indexOf(next)), next].join(' -> '));
        else if (!state.has(next)) visit(next);
      }
      path.pop();
      state.set(file, 'done');
    };
    for (const file of graph.keys()) if (!state.has(file)) visit(file);
    expect(circles).toEqual([]);
  });
});
