/// <reference types="node" />
// What the front end's in-browser benchmarks share: the Vite dev server over the web project
// (PDF.js's data files included) and Debian's Chromium, and the figures they print.

import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { build, createServer, preview, type Plugin } from 'vite';
import { CHROMIUM } from '../e2e/browser';

export const WEB = resolve(import.meta.dirname, '..');

// PDF.js's data files, which the built front end carries, for the dev server.
function pdfjsData(): Plugin {
  const root = dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
  return {
    name: 'bench:pdfjs-data',
    configureServer(server) {
      server.middlewares.use('/pdfjs', (request, response, next) => {
        const file = join(root, (request.url ?? '').split('?')[0]!);
        if (!file.startsWith(root) || !existsSync(file)) return next();
        response.end(readFileSync(file));
      });
    },
  };
}

export interface BenchBrowser {
  browser: Browser;
  /** The dev server's origin: bench pages are at `${origin}/bench/<name>.html`. */
  origin: string;
  close(): Promise<void>;
}

/**
 * Debian's Chromium beside a server of the bench pages: the dev server, or with `built` a
 * production build of the named pages (React's development checks cost more than the code under
 * measure once views render often).
 */
export async function startBenchBrowser(built?: string[]): Promise<BenchBrowser> {
  let origin: string;
  let stop: () => Promise<void>;
  const configFile = join(WEB, 'vite.config.ts');
  if (built) {
    const outDir = mkdtempSync(join(tmpdir(), 'zorvane-bench-'));
    // vite-node runs this script in development mode; the pages are built as the app is.
    const mode = process.env.NODE_ENV;
    process.env.NODE_ENV = 'production';
    await build({
      root: WEB,
      configFile,
      logLevel: 'error',
      build: {
        outDir,
        emptyOutDir: true,
        rollupOptions: { input: built.map((page) => join(WEB, 'bench', `${page}.html`)) },
      },
    });
    process.env.NODE_ENV = mode;
    const server = await preview({
      root: WEB,
      configFile,
      logLevel: 'error',
      build: { outDir },
      preview: { host: '127.0.0.1', port: 0 },
    });
    const address = server.httpServer.address() as AddressInfo;
    origin = `http://127.0.0.1:${address.port}`;
    stop = async () => {
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    };
  } else {
    const server = await createServer({
      root: WEB,
      configFile,
      plugins: [pdfjsData()],
      server: { host: '127.0.0.1', port: 0 },
      logLevel: 'error',
    });
    await server.listen();
    origin = `http://127.0.0.1:${(server.httpServer!.address() as AddressInfo).port}`;
    stop = () => server.close();
  }
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    browser,
    origin,
    async close() {
      await browser.close();
      await stop();
    },
  };
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** min/median/max of a side's runs. */
export function spread(values: number[], digits = 2): string {
  if (values.length === 0) return 'none';
  return [Math.min(...values), median(values), Math.max(...values)].map((v) => v.toFixed(digits)).join('/');
}

/** Whether a run ended by running out of time (a wait of Playwright's, or a bounded fetch). */
export function isTimeout(error: unknown): boolean {
  return error instanceof Error && error.name === 'TimeoutError';
}

/** `work`, or a TimeoutError once `ms` have passed (for a wait that has no time limit of its own). */
export async function within<T>(ms: number, what: string, work: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const error = new Error(`${what}: more than ${ms} ms`);
      error.name = 'TimeoutError';
      reject(error);
    }, ms);
  });
  try {
    return await Promise.race([work, limit]);
  } finally {
    clearTimeout(timer);
  }
}

/** A side's results by round (null: not measured), and how its run ran out of time if it did. */
export interface Turns<T> {
  results: (T | null)[];
  timedOut?: string;
}

/**
 * Runs every side once a round, the order turning every round so a noisy neighbour on the shared
 * machine weighs on all. A side whose run runs out of time is not run again; the others go on, and
 * what was measured is kept. Any other failure ends the whole measurement.
 */
export async function inTurns<K extends string, T>(
  rounds: number,
  sides: Record<K, (round: number) => Promise<T>>,
): Promise<Record<K, Turns<T>>> {
  const names = Object.keys(sides) as K[];
  const turns = Object.fromEntries(names.map((name) => [name, { results: [] }])) as unknown as Record<K, Turns<T>>;
  for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < names.length; i++) {
      const name = names[(i + round) % names.length]!;
      const side = turns[name];
      if (side.timedOut) {
        side.results[round] = null;
        continue;
      }
      try {
        side.results[round] = await sides[name](round);
      } catch (error) {
        if (!isTimeout(error)) throw error;
        side.results[round] = null;
        side.timedOut = `run ${round + 1} of ${rounds}: ${(error as Error).message.split('\n')[0]}`;
        console.log(`${name} timed out (${side.timedOut}); not run again, the other sides go on`);
      }
    }
  }
  return turns;
}

/** The results a side measured. */
export function measured<T>(turns: Turns<T>): T[] {
  return turns.results.filter((r): r is T => r !== null);
}

/** A line for each side that ran out of time, or nothing. */
export function timeoutReport(turns: Record<string, Turns<unknown>>): string[] {
  return Object.entries(turns)
    .filter(([, side]) => side.timedOut)
    .map(([name, side]) => `${name}: TIMED OUT in ${side.timedOut}; ${measured(side).length} runs measured before`);
}

