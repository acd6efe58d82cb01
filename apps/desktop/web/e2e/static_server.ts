/// <reference types="node" />
// Serves the built front end from a loopback port the way the shell serves its asset table: the
// path cut at "?" or "#", unknown paths answered with the start page, the page policy on HTML.

import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, sep } from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.ico': 'image/vnd.microsoft.icon',
};

export interface StaticServer {
  origin: string;
  policy: string;
  close(): Promise<void>;
}

// The shipped policy with 'self' in connect-src (PDF.js fetches its data files from the origin),
// and the hashes of the worker and the bundle in script-src, worker first.
export function pagePolicy(dist: string): string {
  const assets = readdirSync(join(dist, 'assets'));
  const hash = (name: string | undefined) => {
    if (!name) throw new Error(`dist/assets lacks a script the policy names: ${assets.join(', ')}`);
    const digest = createHash('sha256').update(readFileSync(join(dist, 'assets', name)));
    return `'sha256-${digest.digest('base64')}'`;
  };
  const worker = hash(assets.find((n) => n.startsWith('pdf.worker') && n.endsWith('.mjs')));
  const bundle = hash(assets.find((n) => n.startsWith('index-') && n.endsWith('.js')));
  return [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval' ${worker} ${bundle}`,
    "worker-src 'self' blob:",
    "img-src 'self' data: blob:",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    "connect-src ipc: http://ipc.localhost 'self'",
  ].join('; ');
}

function assetKey(url: string): string {
  let path = url.split(/[?#]/, 1)[0] ?? '';
  if (path.endsWith('/')) path = path.slice(0, -1);
  try {
    path = decodeURIComponent(path);
  } catch {
    path = '';
  }
  return path.replace(/^\/+/, '') || 'index.html';
}

function readAsset(dist: string, key: string): Buffer | null {
  const file = join(dist, key);
  if (!file.startsWith(dist + sep)) return null;
  try {
    return statSync(file).isFile() ? readFileSync(file) : null;
  } catch {
    return null;
  }
}

export async function serveDist(dist: string): Promise<StaticServer> {
  const policy = pagePolicy(dist);
  let origin = '';
  const server: Server = createServer((request, response) => {
    const key = assetKey(request.url ?? '/');
    const candidates = [key, `${key}.html`, `${key}/index.html`, 'index.html'];
    let served = 'index.html';
    let body: Buffer | null = null;
    for (const candidate of candidates) {
      body = readAsset(dist, candidate);
      if (body) {
        served = candidate;
        break;
      }
    }
    const headers: Record<string, string> = {
      'Content-Type': TYPES[extname(served)] ?? 'application/octet-stream',
      'Access-Control-Allow-Origin': origin,
      'Cache-Control': 'no-store',
    };
    if (served.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    response.writeHead(body ? 200 : 404, headers).end(body ?? '');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    origin,
    policy,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
