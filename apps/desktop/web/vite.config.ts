/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { defineConfig, type Plugin } from 'vite';

// PDF.js fetches its packed character maps and standard fonts at run time, from the app origin.
function pdfjsData(): Plugin {
  const root = dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
  return {
    name: 'zorvane:pdfjs-data',
    apply: 'build',
    generateBundle() {
      for (const folder of ['cmaps', 'standard_fonts']) {
        for (const name of readdirSync(join(root, folder))) {
          this.emitFile({
            type: 'asset',
            fileName: `pdfjs/${folder}/${name}`,
            source: readFileSync(join(root, folder, name)),
          });
        }
      }
    },
  };
}

// The commit and date the version label shows; SOURCE_DATE_EPOCH pins the date for a rebuild.
function buildFacts(): { commit: string; date: string } {
  let commit = 'unknown';
  try {
    commit = execFileSync('git', ['rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    // Not a git checkout (a source archive): the label says so.
  }
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  const date = new Date(Number.isFinite(epoch) && epoch > 0 ? epoch * 1000 : Date.now());
  return { commit: commit || 'unknown', date: date.toISOString().slice(0, 10) };
}

const facts = buildFacts();

// One page, the first screen's script and style sheet, the reading screens (PDF engine, Markdown)
// as a script of their own loaded when a book opens, the PDF worker as its own file (the worker
// that measures page sizes loads it too). The page runs under a policy without inline scripts, so
// nothing may be inlined into index.html.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  plugins: [pdfjsData()],
  define: {
    __ZORVANE_COMMIT__: JSON.stringify(facts.commit),
    __ZORVANE_BUILD_DATE__: JSON.stringify(facts.date),
  },
  // The page-size worker loads the PDF worker's file with import(): a module worker.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
});
