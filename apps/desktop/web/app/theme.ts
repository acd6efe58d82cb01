import type { Settings, ThemeSetting } from '../api/types';

const THEMES: ReadonlySet<ThemeSetting> = new Set(['light', 'sepia', 'dark']);

/**
 * Puts the reading theme and the translation text size on the root element. "system" leaves the
 * theme attribute off, so the colours follow the system's appearance.
 */
export function applyTheme(settings: Settings, root: HTMLElement = document.documentElement): void {
  const { theme, translationFontSize } = settings.reading;
  if (THEMES.has(theme)) root.setAttribute('data-theme', theme);
  else root.removeAttribute('data-theme');
  root.style.setProperty('--translation-font-size', `${translationFontSize}px`);
}
