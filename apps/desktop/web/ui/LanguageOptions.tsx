// The options of every language picker: the common languages, then the whole list.

import { memo } from 'react';
import { commonAndAll, languageOptionLabel } from '../text/languages';

// The list never changes once built, so a picker's parent re-rendering (the status bar does on
// every page turn) does not rebuild its two hundred options.
export const LanguageOptions = memo(function LanguageOptions({ compact = false }: { compact?: boolean }) {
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
});
