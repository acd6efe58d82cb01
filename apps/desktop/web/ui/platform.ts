// Platform flags, decided once when the script loads.

function platformName(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform || navigator.userAgent || '';
}

/** Command is the shortcut modifier, and shortcuts are written with ⌘ ⇧ ⌥. */
export const isAppleKeyboard = /Mac|iPhone|iPad/.test(platformName());

/** The name of the key a click is combined with to look a word up: Option on Apple keyboards. */
export const ALT_KEY = isAppleKeyboard ? 'Option' : 'Alt';

/** Marks the document for the Mac's overlaid title bar. */
export function applyPlatformClasses(root: HTMLElement = document.documentElement): void {
  if (platformName().includes('Mac')) root.classList.add('platform-mac');
}
