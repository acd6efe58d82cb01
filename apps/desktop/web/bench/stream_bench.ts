/// <reference types="node" />
// Long streamed answers in the assistant tab and the translation popover beside the floor: the
// same stream appended as plain text nodes to an element of the same size, a block to each
// paragraph (stream_page.tsx says why), through the same bridge, in the same engine (Debian's
// Chromium). Prints, per surface and answer size, the time from the first channel message until
// the finished answer is drawn and the longest time between two frames meanwhile (how long the
// window froze), min/median/max over the runs, the two sides in turns run by run, and how ours
// compares with the floor: the ratio of the medians and how many frames longer its longest frame is.
//
// Run: npx vite-node bench/stream_bench.ts (needs /usr/bin/chromium).

import { median, spread, startBenchBrowser } from './browser_bench';

const RUNS = 5;
const SIZES = [8, 32, 128];

const PROSE =
  'The verb stands at the end of the clause because the conjunction sends it there, and the ' +
  'subject follows the conjunction directly. Notice how the article changes with the case. ';

/** An assistant's answer of about `kib` KiB: headings, paragraphs, lists, code and quotes. */
function markdownAnswer(kib: number): string {
  let text = '';
  for (let n = 1; text.length < kib * 1024; n++) {
    text +=
      `## Point ${n}\n\n${PROSE}${PROSE}\n\n` +
      `- **weil** sends the verb to the end\n- *dass* does the same\n  and so does *ob*\n\n` +
      `1. Ich weiß, dass er kommt.\n2. Er bleibt, weil es regnet.\n\n` +
      '```\nweil + subject + … + verb\n\nexample: weil es regnet\n```\n\n' +
      `> ${PROSE}\n\n`;
  }
  return text.slice(0, kib * 1024);
}

/** A translation of about `kib` KiB: paragraphs of plain prose. */
function translation(kib: number): string {
  let text = '';
  while (text.length < kib * 1024) text += `${PROSE}${PROSE}${PROSE}\n\n`;
  return text.slice(0, kib * 1024);
}

/** The text cut into deltas of 1 to 31 characters, as a model's tokens arrive. */
function deltas(text: string): string[] {
  const pieces: string[] = [];
  for (let at = 0, n = 0; at < text.length; n++) {
    const size = 1 + ((n * 7919) % 31);
    pieces.push(text.slice(at, at + size));
    at += size;
  }
  return pieces;
}

const { browser, origin, close } = await startBenchBrowser(['stream']);
type Figures = { ms: number[]; gap: number[] };

try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
  await page.goto(`${origin}/bench/stream.html`);
  await page.waitForFunction(() => 'benchRun' in window, null, { timeout: 60_000 });
  const rows: Record<string, string>[] = [];
  for (const surface of ['assistant', 'popover'] as const) {
    for (const kib of SIZES) {
      const pieces = deltas(surface === 'assistant' ? markdownAnswer(kib) : translation(kib));
      const figures: Record<'ours' | 'plain', Figures> = { ours: { ms: [], gap: [] }, plain: { ms: [], gap: [] } };
      for (let run = 0; run < RUNS + 1; run++) {
        const order = run % 2 === 0 ? (['ours', 'plain'] as const) : (['plain', 'ours'] as const);
        for (const side of order) {
          const result = await page.evaluate(
            ([s, f, p]) =>
              (window as unknown as { benchRun(s: string, f: string, p: string[]): Promise<{ ms: number; gap: number }> }).benchRun(s, f, p),
            [side, surface, pieces] as const,
          );
          // The first run warms the engine up.
          if (run > 0) {
            figures[side].ms.push(result.ms);
            figures[side].gap.push(result.gap);
          }
        }
      }
      rows.push({
        surface,
        answer: `${kib} KiB, ${pieces.length} deltas`,
        'ours ms (min/med/max)': spread(figures.ours.ms, 0),
        'plain text ms': spread(figures.plain.ms, 0),
        ratio: (median(figures.ours.ms) / median(figures.plain.ms)).toFixed(2),
        'ours longest frame ms': spread(figures.ours.gap, 0),
        'plain longest frame ms': spread(figures.plain.gap, 0),
        // In frames of 60 Hz: more than one is a freeze the floor does not have.
        'longest frame over plain, frames': (
          Math.round(((median(figures.ours.gap) - median(figures.plain.gap)) / (1000 / 60)) * 10) / 10 || 0
        ).toFixed(1),
      });
      console.log(JSON.stringify(rows.at(-1)));
    }
  }
  console.table(rows);
} finally {
  await close();
}
