// The options of every language picker: the common languages, then the whole list.

import { commonAndAll, languageOptionLabel } from '../text/languages';

export function LanguageOptions({ compact = false }: { compact?: boolean }) {
  const { common, all } = commonAndAll();
  return (
    <>
      <optgroup label="Common">
        {common.map((entry) => (
          <option key={`c-${entry.code}`} value={entry.code}>
            {languageOptionLabel(entry, compact)}
          </option>
        ))}
      </optgroup>
      <optgroup label="All languages">
        {all.map((entry) => (
          <option key={entry.code} value={entry.code}>
            {languageOptionLabel(entry, compact)}
          </option>
        ))}
      </optgroup>
    </>
  );
}
