// Splits a tutor transcript marked with asterisks into plain and emphasised runs.

export interface EmphasisRun {
  text: string;
  emphasis: boolean;
}

const EMPHASISED = /\*{1,2}([^*\r\n]+?)\*{1,2}/g;

export function emphasisRuns(text: string): EmphasisRun[] {
  const runs: EmphasisRun[] = [];
  const plain = (from: number, to: number) => {
    const part = text.slice(from, to).replace(/\*/g, '');
    if (part !== '') runs.push({ text: part, emphasis: false });
  };
  let last = 0;
  for (const match of text.matchAll(EMPHASISED)) {
    plain(last, match.index);
    runs.push({ text: match[1]!, emphasis: true });
    last = match.index + match[0].length;
  }
  plain(last, text.length);
  return runs;
}
