// The keyboard shortcut table: matching a key event against a shortcut, the focus rule for text
// fields, and how a shortcut is written for the user.

export type ShortcutAction =
  | 'open-pdf'
  | 'settings'
  | 'focus-mode'
  | 'search'
  | 'toggle-panel'
  | 'zoom-in'
  | 'zoom-out'
  | 'fit-width'
  | 'previous-page'
  | 'next-page'
  | 'translate'
  | 'explain'
  | 'grammar'
  | 'save-word'
  | 'ask'
  | 'note'
  | 'summarize'
  | 'box'
  | 'escape';

export interface Shortcut {
  /** Key names joined by "+": "mod", "shift", "alt", then one key. */
  keys: string;
  /** Tried while the focus is in a text field. */
  inInputs: boolean;
  action: ShortcutAction;
  /** Its line in the settings list. */
  label: string;
}

/** In matching order: the first shortcut that matches an event runs. */
export const SHORTCUTS: readonly Shortcut[] = [
  { keys: 'mod+o', inInputs: true, action: 'open-pdf', label: 'Open a PDF' },
  { keys: 'mod+,', inInputs: true, action: 'settings', label: 'Settings' },
  { keys: 'shift+mod+f', inInputs: true, action: 'focus-mode', label: 'Distraction-free reading' },
  { keys: 'mod+f', inInputs: true, action: 'search', label: 'Search the document' },
  { keys: 'mod+\\', inInputs: true, action: 'toggle-panel', label: 'Toggle the AI panel' },
  { keys: 'mod+=', inInputs: false, action: 'zoom-in', label: 'Zoom in' },
  { keys: 'mod+-', inInputs: false, action: 'zoom-out', label: 'Zoom out' },
  { keys: 'mod+0', inInputs: false, action: 'fit-width', label: 'Fit width' },
  { keys: 'arrowleft', inInputs: false, action: 'previous-page', label: 'Previous page' },
  { keys: 'arrowright', inInputs: false, action: 'next-page', label: 'Next page' },
  { keys: 't', inInputs: false, action: 'translate', label: 'Translate selection' },
  { keys: 'e', inInputs: false, action: 'explain', label: 'Explain selection' },
  { keys: 'g', inInputs: false, action: 'grammar', label: 'Grammar of selection' },
  { keys: 'v', inInputs: false, action: 'save-word', label: 'Save selection to your words' },
  { keys: 'a', inInputs: false, action: 'ask', label: 'Ask about the selection' },
  { keys: 'n', inInputs: false, action: 'note', label: 'Write a note about the selection' },
  { keys: 's', inInputs: false, action: 'summarize', label: 'Summarize the current page' },
  {
    keys: 'b',
    inInputs: false,
    action: 'box',
    label: 'Box select: drag a rectangle around text to translate it',
  },
  {
    keys: 'escape',
    inInputs: true,
    action: 'escape',
    label: 'Close popups, search or focus mode',
  },
];

/** The order of the settings list. */
export const SETTINGS_ORDER: readonly string[] = [
  'mod+o',
  'mod+f',
  't',
  'e',
  'g',
  'v',
  'a',
  'n',
  's',
  'b',
  'mod+=',
  'mod+-',
  'mod+0',
  'arrowleft',
  'arrowright',
  'mod+\\',
  'shift+mod+f',
  'mod+,',
  'escape',
];

export function shortcutsForSettings(): Shortcut[] {
  return SETTINGS_ORDER.map((keys) => {
    const shortcut = SHORTCUTS.find((s) => s.keys === keys);
    if (!shortcut) throw new Error(`no shortcut ${keys}`);
    return shortcut;
  });
}

export interface KeyState {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

function split(keys: string): { mods: string[]; key: string } {
  const parts = keys.split('+');
  const key = parts.pop() ?? '';
  return { mods: parts, key };
}

/** Whether a key event means the shortcut; `apple` makes Command the "mod" key, else Control. */
export function matchesShortcut(event: KeyState, keys: string, apple: boolean): boolean {
  const { mods, key } = split(keys);
  const mod = apple ? event.metaKey : event.ctrlKey;
  if (mod !== mods.includes('mod')) return false;
  if (event.altKey !== mods.includes('alt')) return false;
  const shift = mods.includes('shift');
  if (shift && !event.shiftKey) return false;
  // Shift may accompany other keys ("+" is Shift and "=" on many layouts), not a letter.
  if (!shift && event.shiftKey && /^[a-z]$/.test(key)) return false;
  const pressed = event.key.toLowerCase();
  if (key === '=' || key === '+') return pressed === '=' || pressed === '+';
  return pressed === key;
}

/** The first shortcut of the table that the event means, given the element that has focus. */
export function findShortcut(
  event: KeyState,
  focus: FocusTarget | null | undefined,
  apple: boolean,
): Shortcut | null {
  const inTextField = isTextField(focus);
  for (const shortcut of SHORTCUTS) {
    if (inTextField && !shortcut.inInputs) continue;
    if (shortcut.keys.startsWith('arrow') && ownsArrowKeys(focus)) continue;
    if (matchesShortcut(event, shortcut.keys, apple)) return shortcut;
  }
  return null;
}

export interface FocusTarget {
  tagName?: string;
  isContentEditable?: boolean;
  type?: string;
  getAttribute?(name: string): string | null;
}

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'range', 'submit', 'reset']);

/** Whether typing goes into the element: the single-letter shortcuts then stay quiet. */
export function isTextField(element: FocusTarget | null | undefined): boolean {
  if (!element) return false;
  if (element.isContentEditable) return true;
  const tag = (element.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NOT_TEXT_INPUTS.has((element.type ?? 'text').toLowerCase());
  return false;
}

// Roles of controls that move with the arrow keys themselves (tabs, radio groups, lists, menus).
const ARROW_ROLES = new Set([
  'tab',
  'tablist',
  'radio',
  'radiogroup',
  'slider',
  'spinbutton',
  'listbox',
  'option',
  'menu',
  'menubar',
  'menuitem',
  'menuitemcheckbox',
  'menuitemradio',
  'tree',
  'treeitem',
  'grid',
  'gridcell',
  'combobox',
]);

/**
 * Whether the focused control uses the arrow keys itself (a field, a list, a slider, a tab): keys
 * in a focused control belong to it, so paging must not take them.
 */
export function ownsArrowKeys(element: FocusTarget | null | undefined): boolean {
  if (!element) return false;
  if (isTextField(element)) return true;
  const tag = (element.tagName ?? '').toUpperCase();
  if (tag === 'INPUT') {
    const type = (element.type ?? '').toLowerCase();
    if (type === 'range' || type === 'radio') return true;
  }
  const role = element.getAttribute?.('role')?.trim().toLowerCase();
  return role !== undefined && ARROW_ROLES.has(role);
}

const APPLE_SYMBOLS: Record<string, string> = {
  mod: '⌘',
  shift: '⇧',
  alt: '⌥',
  arrowleft: '←',
  arrowright: '→',
};

const OTHER_SYMBOLS: Record<string, string> = {
  mod: 'Ctrl',
  shift: 'Shift',
  alt: 'Alt',
  arrowleft: '←',
  arrowright: '→',
};

/** A shortcut as the user reads it: "⌘O" on Apple keyboards, "Ctrl+O" elsewhere. */
export function formatShortcut(keys: string, apple: boolean): string {
  const symbols = apple ? APPLE_SYMBOLS : OTHER_SYMBOLS;
  const { mods, key } = split(keys);
  const parts = [...mods, key].map((part) => {
    const symbol = symbols[part];
    if (symbol) return symbol;
    return [...part].length === 1 ? part.toUpperCase() : part;
  });
  return parts.join(apple ? '' : '+');
}
