// The settings dialog: the account and six sections of settings. Every control saves its setting
// at once through the application store; there is no Save button.

import { useEffect, useRef, useState } from 'react';
import type { Settings } from '../../api/types';
import { LayoutStore } from '../../stores/layout';
import { type SettingsMutator, SettingsStore } from '../../stores/settings';
import { useStore } from '../../stores/create_store';
import { Icon } from '../../ui/icons';
import { LanguageOptions } from '../../ui/LanguageOptions';
import { isAppleKeyboard } from '../../ui/platform';
import { formatShortcut, shortcutsForSettings } from '../../ui/shortcuts';
import { useEscape } from '../use_escape';
import { AccountSection } from './AccountSection';
import { SelectField, SliderField, Toggle, type Choice } from './fields';
import { LearningSection } from './LearningSection';
import { IconButton } from '../../ui/IconButton';

export const SECTIONS = [
  ['account', 'Account'],
  ['learning', 'Learning'],
  ['reading', 'Reading'],
  ['translation', 'Translation'],
  ['ai', 'AI'],
  ['privacy', 'Privacy'],
  ['shortcuts', 'Shortcuts'],
] as const;

export type SectionId = (typeof SECTIONS)[number][0];

// The section shown is remembered while the window lives.
let lastSection: SectionId = 'account';

const save = (mutator: SettingsMutator) => void SettingsStore.get().saveSettings(mutator);

export function SettingsDialog() {
  const open = useStore(LayoutStore, (s) => s.settingsOpen);
  const settings = useStore(SettingsStore, (s) => s.settings);
  if (!open || !settings) return null;
  return <SettingsContent settings={settings} />;
}

function SettingsContent({ settings }: { settings: Settings }) {
  const [section, setSection] = useState<SectionId>(lastSection);
  const dialog = useRef<HTMLDivElement>(null);
  const close = () => LayoutStore.get().closeSettings();

  useEffect(() => dialog.current?.focus(), []);
  // Escape closes the dialog wherever the focus is, before any shortcut sees it.
  useEscape(close);

  const choose = (id: SectionId) => {
    lastSection = id;
    setSection(id);
  };

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        ref={dialog}
        className="dialog settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        tabIndex={-1}
      >
        <nav className="settings-nav">
          <h2>Settings</h2>
          {SECTIONS.map(([id, name]) => (
            <button
              key={id}
              type="button"
              className={id === section ? 'selected' : undefined}
              aria-current={id === section ? 'page' : undefined}
              onClick={() => choose(id)}
            >
              {name}
            </button>
          ))}
        </nav>
        <div className="settings-body">
          <IconButton icon="close" label="Close settings" className="dialog-close" onClick={close} />
          {section === 'account' && <AccountSection />}
          {section === 'learning' && <LearningSection settings={settings} />}
          {section === 'reading' && <ReadingSection settings={settings} />}
          {section === 'translation' && <TranslationSection settings={settings} />}
          {section === 'ai' && <AiSection settings={settings} />}
          {section === 'privacy' && <PrivacySection settings={settings} />}
          {section === 'shortcuts' && <ShortcutsSection />}
        </div>
      </div>
    </div>
  );
}

const THEMES: Choice[] = [
  { value: 'system', text: 'Match system' },
  { value: 'light', text: 'Light' },
  { value: 'sepia', text: 'Sepia' },
  { value: 'dark', text: 'Dark' },
];

const ZOOMS: Choice[] = [
  { value: 'fit-width', text: 'Fit width' },
  { value: 'fit-page', text: 'Fit page' },
  { value: 'actual', text: 'Actual size' },
];

const LAYOUTS: Choice[] = [
  { value: 'continuous', text: 'Continuous scroll' },
  { value: 'single', text: 'Single page' },
];

const LOOK_UP: Choice[] = [
  { value: 'click', text: 'Click a word' },
  { value: 'alt-click', text: 'Option/Alt-click a word' },
  { value: 'off', text: 'Off (use Define on a selection)' },
];

function ReadingSection({ settings }: { settings: Settings }) {
  const r = settings.reading;
  return (
    <section className="settings-section">
      <h3>Reading</h3>
      <SelectField
        caption="Theme"
        value={r.theme}
        choices={THEMES}
        onChange={(v) => save((s) => void (s.reading.theme = v as Settings['reading']['theme']))}
      />
      <SelectField
        caption="Default zoom for new documents"
        value={r.defaultZoom}
        choices={ZOOMS}
        onChange={(v) => save((s) => void (s.reading.defaultZoom = v))}
      />
      <SelectField
        caption="Page layout"
        value={r.viewMode}
        choices={LAYOUTS}
        onChange={(v) => save((s) => void (s.reading.viewMode = v))}
      />
      <SliderField
        caption={(n) => `Page spacing: ${n}px`}
        value={r.pageSpacing}
        min={0}
        max={48}
        onChange={(n) => save((s) => void (s.reading.pageSpacing = n))}
      />
      <SliderField
        caption={(n) => `Translation text size: ${n}px`}
        value={r.translationFontSize}
        min={12}
        max={24}
        onChange={(n) => save((s) => void (s.reading.translationFontSize = n))}
      />
      <SelectField
        caption="Look up words"
        value={r.clickToDefine}
        choices={LOOK_UP}
        hint="What happens when you click a word in the book."
        onChange={(v) => save((s) => void (s.reading.clickToDefine = v))}
      />
      <Toggle
        caption="Reopen the last book on launch"
        checked={r.reopenLastDocument}
        onChange={(on) => save((s) => void (s.reading.reopenLastDocument = on))}
      />
    </section>
  );
}

const STYLES: Choice[] = [
  { value: 'natural', text: 'Natural' },
  { value: 'literal', text: 'Literal' },
  { value: 'learning', text: 'Learning' },
  { value: 'academic', text: 'Academic' },
  { value: 'literary', text: 'Literary' },
];

function TranslationSection({ settings }: { settings: Settings }) {
  const t = settings.translation;
  return (
    <section className="settings-section">
      <h3>Translation</h3>
      <SelectField
        caption="Translate into"
        value={t.targetLanguage}
        onChange={(v) => save((s) => void (s.translation.targetLanguage = v))}
      >
        <LanguageOptions />
      </SelectField>
      <SelectField
        caption="Style"
        value={t.style}
        choices={STYLES}
        hint="Natural reads fluently. Literal follows the original's grammar. Learning keeps phrases mappable and lists key words. Academic preserves terminology. Literary keeps tone and verse."
        onChange={(v) => save((s) => void (s.translation.style = v))}
      />
      <Toggle
        caption="Translate scanned pages automatically"
        checked={t.autoTranslateScannedPages}
        hint="When a page has no text layer, send its image to the vision model as you reach it. Off by default because each page is a separate AI request."
        onChange={(on) => save((s) => void (s.translation.autoTranslateScannedPages = on))}
      />
    </section>
  );
}

const QUALITIES: Choice[] = [
  { value: 'automatic', text: 'Automatic' },
  { value: 'fast', text: 'Fast' },
  { value: 'best', text: 'Best quality' },
];

const CONTEXT_SIZES: Choice[] = [
  { value: 'minimal', text: 'Selection only' },
  { value: 'paragraph', text: 'Selection and its paragraph' },
  { value: 'extended', text: 'Paragraph plus neighbouring paragraphs' },
];

function AiSection({ settings }: { settings: Settings }) {
  return (
    <section className="settings-section">
      <h3>AI</h3>
      <div className="card">
        <strong>AI is included with Zorvane</strong>
        <p className="hint">
          No API key needed. Zorvane picks the model for each task and runs it for you.
        </p>
      </div>
      <SelectField
        caption="Quality"
        value={settings.ai.quality}
        choices={QUALITIES}
        hint="Automatic uses a fast model for translation and word lookups and the strongest model for explanations and grammar."
        onChange={(v) => save((s) => void (s.ai.quality = v))}
      />
      <SelectField
        caption="Context sent with a selection"
        value={settings.ai.contextSize}
        choices={CONTEXT_SIZES}
        hint="More context helps with pronouns and allusions, especially in literature, but costs a little more."
        onChange={(v) => save((s) => void (s.ai.contextSize = v))}
      />
    </section>
  );
}

const PRIVACY_STATEMENTS = [
  'Documents stay on this device. A book only leaves it if you sync it to your other devices, and our server deletes it once they have it.',
  "Only the text you ask about is sent for AI, or one page image for scanned pages. Zorvane passes it to the AI provider and doesn't store it.",
  'Your account is just your email address. No analytics or ads.',
];

function PrivacySection({ settings }: { settings: Settings }) {
  return (
    <section className="settings-section">
      <h3>Privacy</h3>
      <ul className="privacy-statements">
        {PRIVACY_STATEMENTS.map((statement) => (
          <li key={statement}>
            <Icon name="check" />
            <span>{statement}</span>
          </li>
        ))}
      </ul>
      <Toggle
        caption="Store translations locally"
        checked={settings.privacy.storeTranslations}
        hint="Saved translations load instantly and never cost a second request. Turn off to keep no AI output on disk."
        onChange={(on) => save((s) => void (s.privacy.storeTranslations = on))}
      />
      <Toggle
        caption="Send surrounding context"
        checked={settings.privacy.sendSurroundingContext}
        hint="Include the paragraph around a selection so the AI can resolve references. Turn off to send only the exact selection."
        onChange={(on) => save((s) => void (s.privacy.sendSurroundingContext = on))}
      />
      <Toggle
        caption="Copy opened PDFs into the app's library folder"
        checked={settings.library.copyImportedFiles}
        hint="Keeps books readable if the original file is moved. Off by default: the app reads files where they are."
        onChange={(on) => save((s) => void (s.library.copyImportedFiles = on))}
      />
    </section>
  );
}

function ShortcutsSection() {
  return (
    <section className="settings-section">
      <h3>Keyboard shortcuts</h3>
      <table className="shortcut-table">
        <tbody>
          {shortcutsForSettings().map((shortcut) => (
            <tr key={shortcut.keys}>
              <td>
                <kbd>{formatShortcut(shortcut.keys, isAppleKeyboard)}</kbd>
              </td>
              <td>{shortcut.label}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="hint">
        Single-letter shortcuts act on the current selection and never fire while you're typing.
      </p>
    </section>
  );
}
