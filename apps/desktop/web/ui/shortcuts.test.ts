import { describe, expect, it } from 'vitest';
import {
  findShortcut,
  formatShortcut,
  isTextField,
  SHORTCUTS,
  shortcutsForSettings,
  type KeyState,
} from './shortcuts';

type Platform = 'mac' | 'linux';

function press(key: string, mods: string): KeyState {
  return {
    key,
    metaKey: mods.includes('meta'),
    ctrlKey: mods.includes('ctrl'),
    altKey: mods.includes('alt'),
    shiftKey: mods.includes('shift'),
  };
}

describe('finding the shortcut of a key press', () => {
  // platform, key, modifiers, focus in a text field → action (null: nothing runs)
  it.each([
    ['linux', 'o', 'ctrl', false, 'open-pdf'],
    ['linux', 'o', 'ctrl', true, 'open-pdf'],
    ['mac', 'o', 'meta', false, 'open-pdf'],
    ['mac', 'o', 'ctrl', false, null],
    ['linux', 'o', 'meta', false, null],
    ['linux', ',', 'ctrl', true, 'settings'],
    ['linux', 'F', 'ctrl shift', false, 'focus-mode'],
    ['mac', 'f', 'meta shift', true, 'focus-mode'],
    ['linux', 'f', 'ctrl', false, 'search'],
    ['linux', 'f', 'ctrl alt', false, null],
    ['linux', '\\', 'ctrl', true, 'toggle-panel'],
    ['linux', '=', 'ctrl', false, 'zoom-in'],
    ['linux', '+', 'ctrl shift', false, 'zoom-in'],
    ['mac', '+', 'meta shift', false, 'zoom-in'],
    ['linux', '=', 'ctrl', true, null],
    ['linux', '-', 'ctrl', false, 'zoom-out'],
    ['linux', '0', 'ctrl', false, 'fit-width'],
    ['linux', 'ArrowLeft', '', false, 'previous-page'],
    ['linux', 'ArrowRight', '', false, 'next-page'],
    ['linux', 'ArrowRight', '', true, null],
    ['linux', 'ArrowRight', 'ctrl', false, null],
    ['linux', 't', '', false, 'translate'],
    ['linux', 'T', 'shift', false, null],
    ['linux', 't', '', true, null],
    ['linux', 't', 'ctrl', false, null],
    ['linux', 'e', '', false, 'explain'],
    ['linux', 'g', '', false, 'grammar'],
    ['linux', 'v', '', false, 'save-word'],
    ['linux', 'a', '', false, 'ask'],
    ['linux', 'n', '', false, 'note'],
    ['linux', 's', '', false, 'summarize'],
    ['linux', 'b', '', false, 'box'],
    ['linux', 'Escape', '', true, 'escape'],
    ['linux', 'Escape', '', false, 'escape'],
    ['linux', 'Escape', 'ctrl', false, null],
    ['linux', 'x', '', false, null],
  ] as const)('%s: %s with [%s], text field %s → %s', (platform, key, mods, text, action) => {
    const focus = text ? { tagName: 'INPUT', type: 'text' } : { tagName: 'BODY' };
    const found = findShortcut(press(key, mods), focus, (platform as Platform) === 'mac');
    expect(found?.action ?? null).toBe(action);
  });
});

describe('arrow keys in a control that uses them', () => {
  // `role` only names the case; the rule reads the attribute.
  const withRole = (tagName: string, role: string) => ({
    tagName,
    role,
    getAttribute: (name: string) => (name === 'role' ? role : null),
  });
  it.each([
    [{ tagName: 'INPUT', type: 'range' }, 'ArrowRight', null],
    [{ tagName: 'INPUT', type: 'radio' }, 'ArrowLeft', null],
    [{ tagName: 'INPUT', type: 'checkbox' }, 'ArrowRight', 'next-page'],
    [{ tagName: 'INPUT', type: 'range' }, 't', 'translate'],
    [withRole('BUTTON', 'tab'), 'ArrowRight', null],
    [withRole('BUTTON', 'tab'), 'ArrowLeft', null],
    [withRole('BUTTON', 'tab'), 't', 'translate'],
    [withRole('DIV', 'listbox'), 'ArrowLeft', null],
    [withRole('LI', 'menuitem'), 'ArrowRight', null],
    [withRole('BUTTON', 'button'), 'ArrowRight', 'next-page'],
    [{ tagName: 'BUTTON', getAttribute: () => null }, 'ArrowLeft', 'previous-page'],
    [{ tagName: 'DIV' }, 'ArrowRight', 'next-page'],
  ])('%j with %s → %s', (focus, key, action) => {
    expect(findShortcut(press(key, ''), focus, false)?.action ?? null).toBe(action);
  });
});

describe('the focus rule', () => {
  it.each([
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'SELECT' }, true],
    [{ tagName: 'INPUT', type: 'text' }, true],
    [{ tagName: 'INPUT', type: 'search' }, true],
    [{ tagName: 'INPUT' }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'INPUT', type: 'submit' }, false],
    [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'BUTTON' }, false],
    [null, false],
  ])('%j takes typing: %s', (element, expected) => {
    expect(isTextField(element)).toBe(expected);
  });
});

describe('writing a shortcut', () => {
  it.each([
    ['mod+o', 'Ctrl+O', '⌘O'],
    ['shift+mod+f', 'Shift+Ctrl+F', '⇧⌘F'],
    ['mod+\\', 'Ctrl+\\', '⌘\\'],
    ['mod+,', 'Ctrl+,', '⌘,'],
    ['arrowleft', '←', '←'],
    ['t', 'T', 'T'],
    ['escape', 'escape', 'escape'],
  ])('%s reads %s, on a Mac %s', (keys, other, apple) => {
    expect(formatShortcut(keys, false)).toBe(other);
    expect(formatShortcut(keys, true)).toBe(apple);
  });

  it('lists every shortcut once in the settings order', () => {
    const listed = shortcutsForSettings().map((s) => s.keys);
    expect([...listed].sort()).toEqual(SHORTCUTS.map((s) => s.keys).sort());
    expect(listed.slice(0, 3)).toEqual(['mod+o', 'mod+f', 't']);
  });
});
