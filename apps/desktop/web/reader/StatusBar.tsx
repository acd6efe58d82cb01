// The strip under the reader: moving through the book, zoom, rotation and layout, and what
// translation means for this book (its language, the target language and the style).

import { useEffect, useState, type FormEvent } from 'react';
import { Icon } from '../ui/icons';
import { IconButton } from '../ui/IconButton';
import { LanguageOptions } from '../ui/LanguageOptions';
import { isAppleKeyboard } from '../ui/platform';
import { formatShortcut } from '../ui/shortcuts';
import { SettingsStore } from '../stores/settings';
import { useStore } from '../stores/create_store';
import { ReaderStore, ZOOM_STEP } from '../stores/reader_store';
import { parsePageField, TRANSLATION_STYLES, ZOOM_PRESETS, zoomChoice } from './status_bar_logic';
import { chooseDocumentLanguage } from './LanguageBanner';

export function StatusBar() {
  const settings = useStore(SettingsStore, (s) => s.settings);
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const page = useStore(ReaderStore, (s) => s.page);
  const numPages = useStore(ReaderStore, (s) => s.numPages);
  const scale = useStore(ReaderStore, (s) => s.scale);
  const zoomMode = useStore(ReaderStore, (s) => s.zoomMode);
  const viewMode = useStore(ReaderStore, (s) => s.viewMode);
  const rotation = useStore(ReaderStore, (s) => s.rotation);
  const sourceLanguage = useStore(ReaderStore, (s) => s.sourceLanguage);
  const [pageField, setPageField] = useState(String(page));

  useEffect(() => setPageField(String(page)), [page]);

  if (!settings || !documentId) return null;
  const reader = ReaderStore.get();

  const submitPage = (event: FormEvent) => {
    event.preventDefault();
    const target = parsePageField(pageField);
    if (target !== null) ReaderStore.get().goTo(target);
  };

  const single = viewMode === 'single';

  return (
    <footer className="status-bar">
      <div className="status-scroll">
        <div className="status-group">
          <IconButton
            icon="chevronLeft"
            label="Previous page"
            title="Previous page (←)"
            disabled={page <= 1}
            onClick={() => reader.goTo(page - 1)}
          />
          <form className="page-field" onSubmit={submitPage}>
            <input
              aria-label="Page number"
              inputMode="numeric"
              value={pageField}
              onChange={(event) => setPageField(event.target.value)}
              onBlur={() => setPageField(String(ReaderStore.get().page))}
            />
            <span className="page-count">/ {numPages > 0 ? numPages : '…'}</span>
          </form>
          <IconButton
            icon="chevronRight"
            label="Next page"
            title="Next page (→)"
            disabled={numPages > 0 ? page >= numPages : true}
            onClick={() => reader.goTo(page + 1)}
          />
        </div>

        <div className="status-group">
          <IconButton
            icon="minus"
            label="Zoom out"
            title={`Zoom out (${formatShortcut('mod+-', isAppleKeyboard)})`}
            onClick={() => reader.zoomBy(1 / ZOOM_STEP)}
          />
          <select
            aria-label="Zoom"
            value={zoomMode}
            onChange={(event) => {
              const choice = zoomChoice(event.target.value);
              if (choice) ReaderStore.get().set(choice);
            }}
          >
            <option value="custom">{Math.round(scale * 100)}%</option>
            <option value="fit-width">Fit width</option>
            <option value="fit-page">Fit page</option>
            <option value="actual">Actual size</option>
            {ZOOM_PRESETS.map((preset) => (
              <option key={preset} value={String(preset)}>
                {Math.round(preset * 100)}%
              </option>
            ))}
          </select>
          <IconButton
            icon="plus"
            label="Zoom in"
            title={`Zoom in (${formatShortcut('mod+=', isAppleKeyboard)})`}
            onClick={() => reader.zoomBy(ZOOM_STEP)}
          />
          <IconButton
            icon="rotate"
            label="Rotate pages"
            title="Rotate"
            onClick={() => reader.set({ rotation: (rotation + 90) % 360 })}
          />
          <IconButton
            icon={single ? 'continuous' : 'single'}
            label={single ? 'Switch to continuous scroll' : 'Switch to single page'}
            title={single ? 'Continuous scroll' : 'Single page'}
            onClick={() => reader.set({ viewMode: single ? 'continuous' : 'single' })}
          />
        </div>

        <div className="status-group translation-mode">
          <select
            aria-label="Document language"
            value={sourceLanguage ?? ''}
            onChange={(event) => chooseDocumentLanguage(event.target.value || null)}
          >
            <option value="">Detect language</option>
            <LanguageOptions compact />
          </select>
          <Icon name="chevronRight" size={14} />
          <select
            aria-label="Translate into"
            value={settings.translation.targetLanguage}
            onChange={(event) => {
              const code = event.target.value;
              void SettingsStore.get().saveSettings((s) => void (s.translation.targetLanguage = code));
            }}
          >
            <LanguageOptions compact />
          </select>
          <select
            aria-label="Translation style"
            value={settings.translation.style}
            onChange={(event) => {
              const style = event.target.value;
              void SettingsStore.get().saveSettings((s) => void (s.translation.style = style));
            }}
          >
            {TRANSLATION_STYLES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </div>
      </div>
    </footer>
  );
}
