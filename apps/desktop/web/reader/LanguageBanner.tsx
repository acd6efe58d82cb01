// Asks the reader to confirm or choose the book's language when it could not be detected with
// confidence.

import { LanguageOptions } from '../ui/LanguageOptions';
import { DocumentsStore } from '../stores/documents';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import { languageName } from '../text/languages';

/** Sets the document's language in the reader and in the library. */
export function chooseDocumentLanguage(code: string | null): void {
  const reader = ReaderStore.get();
  const id = reader.documentId;
  reader.set({ sourceLanguage: code, languageSuggestion: null });
  if (id) void DocumentsStore.get().updateDocument({ id, sourceLanguage: code });
}

export function LanguageBanner() {
  const suggestion = useStore(ReaderStore, (s) => s.languageSuggestion);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  if (!suggestion || language || !documentId) return null;
  const suggested = suggestion.language;
  return (
    <div className="language-banner" role="status">
      <span className="banner-message">
        {suggested
          ? `This looks like ${languageName(suggested)}, but I'm not sure.`
          : 'What language is this document in?'}
      </span>
      {suggested && (
        <button
          type="button"
          className="primary small"
          onClick={() => chooseDocumentLanguage(suggested)}
        >
          Yes, {languageName(suggested)}
        </button>
      )}
      <select
        aria-label="Document language"
        value=""
        onChange={(event) => {
          if (event.target.value) chooseDocumentLanguage(event.target.value);
        }}
      >
        <option value="">Choose…</option>
        <LanguageOptions />
      </select>
      <button
        type="button"
        className="small"
        onClick={() => ReaderStore.get().set({ languageSuggestion: null })}
      >
        Dismiss
      </button>
    </div>
  );
}
