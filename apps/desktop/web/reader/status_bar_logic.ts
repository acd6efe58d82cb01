// The status bar's choices: the zoom list, the translation styles, and the page field.

import type { ZoomMode } from '../stores/reader_store';

export const ZOOM_PRESETS: readonly number[] = [0.5, 0.75, 1, 1.25, 1.5, 2, 3];

export const TRANSLATION_STYLES: readonly (readonly [string, string])[] = [
  ['natural', 'Natural'],
  ['literal', 'Literal'],
  ['learning', 'Learning'],
  ['academic', 'Academic'],
  ['literary', 'Literary'],
];

/** The page typed into the page field, or null when it holds no number. */
export function parsePageField(text: string): number | null {
  const page = Number.parseInt(text, 10);
  return Number.isNaN(page) ? null : page;
}

/** What choosing an entry of the zoom list does. */
export function zoomChoice(
  value: string,
): { zoomMode: ZoomMode; scale?: number } | null {
  if (value === 'fit-width' || value === 'fit-page' || value === 'actual') return { zoomMode: value };
  const preset = Number(value);
  if (ZOOM_PRESETS.includes(preset)) return { zoomMode: 'custom', scale: preset };
  return null;
}
