// Real books from Debian's documentation packages, made by different producers, for the window
// tier's real-book test and the text-layer benchmark. Each is fetched with `apt-get download` of
// whichever version the machine's package lists offer (what uses it compares with other tools on
// the same file, so any version serves) and kept in a cache folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const DOC_BOOKS = [
  // Texinfo through pdfTeX: justified Computer Modern.
  { file: 'libtasn1.pdf', pkg: 'libtasn1-doc', path: 'usr/share/doc/libtasn1-doc/libtasn1.pdf', pages: [3, 12] },
  // DocBook through Apache FOP: the 400-page technical manual.
  { file: 'valgrind_manual.pdf', pkg: 'valgrind', path: 'usr/share/doc/valgrind/valgrind_manual.pdf.gz', pages: [20, 30] },
  // HTML through cairo.
  { file: 'charis-history.pdf', pkg: 'fonts-sil-charis', path: 'usr/share/doc/fonts-sil-charis/documentation/pdf/history.pdf.gz', pages: [1, 2] },
];

function run(command, args, options = {}) {
  return spawnSync(command, args, { encoding: 'utf8', timeout: 300_000, ...options });
}

/** The book's file in `cache`, downloaded the first time. */
export function docBook({ file, pkg, path }, cache) {
  const target = join(cache, file);
  if (existsSync(target)) return target;
  mkdirSync(cache, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), 'zorvane-doc-book-'));
  try {
    let r = run('apt-get', ['download', pkg], { cwd: work });
    if (r.status !== 0) {
      // A machine whose package lists were never fetched.
      run('apt-get', ['update']);
      r = run('apt-get', ['download', pkg], { cwd: work });
    }
    assert.equal(r.status, 0, `apt-get download ${pkg}: ${r.stderr}`);
    const deb = run('sh', ['-c', 'ls *.deb'], { cwd: work }).stdout.trim();
    r = run('dpkg-deb', ['-x', deb, 'root'], { cwd: work });
    assert.equal(r.status, 0, r.stderr);
    const inside = join(work, 'root', path);
    if (path.endsWith('.gz')) {
      r = run('sh', ['-c', `gzip -dc "$1" > "$2"`, 'sh', inside, `${target}.part`]);
      assert.equal(r.status, 0, r.stderr);
      copyFileSync(`${target}.part`, target);
      rmSync(`${target}.part`);
    } else {
      copyFileSync(inside, target);
    }
    return target;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
