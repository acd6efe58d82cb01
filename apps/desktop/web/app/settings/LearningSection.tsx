// The Learning section: the languages being learned (the first is the main one) and the level.

import type { Settings } from '../../api/types';
import { type SettingsMutator, SettingsStore } from '../../stores/settings';
import { languageName } from '../../text/languages';
import { LanguageOptions } from '../../ui/LanguageOptions';
import { Hint, LinkButton, SelectField, type Choice } from './fields';
import { IconButton } from '../../ui/IconButton';

const save = (mutator: SettingsMutator) => void SettingsStore.get().saveSettings(mutator);

const LEVELS: Choice[] = [
  { value: 'beginner', text: 'Just starting' },
  { value: 'intermediate', text: 'Short, simple texts' },
  { value: 'advanced', text: 'Real books' },
];

export function LearningSection({ settings }: { settings: Settings }) {
  const { languages, level } = settings.learning;
  const levels = level === '' ? [{ value: '', text: 'Not set' }, ...LEVELS] : LEVELS;

  const makeMain = (code: string) =>
    save((s) => {
      s.learning.languages = [code, ...s.learning.languages.filter((c) => c !== code)];
    });
  const remove = (code: string) =>
    save((s) => {
      s.learning.languages = s.learning.languages.filter((c) => c !== code);
    });
  const add = (code: string) => {
    if (!code || languages.includes(code)) return;
    save((s) => {
      s.learning.languages = [...s.learning.languages, code];
    });
  };

  return (
    <section className="settings-section">
      <h3>Learning</h3>
      <div className="field">
        <span className="field-caption">Languages you're learning</span>
        {languages.length === 0 ? (
          <p className="muted">None yet.</p>
        ) : (
          <ul className="learning-languages">
            {languages.map((code, index) => {
              const name = languageName(code);
              return (
                <li key={code}>
                  <span>{name}</span>
                  {index === 0 ? (
                    <span className="badge">Main</span>
                  ) : (
                    <LinkButton onClick={() => makeMain(code)}>Make main</LinkButton>
                  )}
                  <IconButton
                    icon="close"
                    size={14}
                    label={`Stop learning ${name}`}
                    onClick={() => remove(code)}
                  />
                </li>
              );
            })}
          </ul>
        )}
        <select aria-label="Add a language" value="" onChange={(e) => add(e.target.value)}>
          <option value="">Add a language…</option>
          <LanguageOptions />
        </select>
        <Hint>
          Find books starts with your main language, and an empty library offers its starter books.
        </Hint>
      </div>
      <SelectField
        caption="How much you can read"
        value={level}
        choices={levels}
        hint="Picks which starter book is offered first."
        onChange={(v) => save((s) => void (s.learning.level = v))}
      />
    </section>
  );
}
