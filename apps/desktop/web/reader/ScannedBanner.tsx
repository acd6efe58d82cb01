// Explains, for the current page when it is a scanned image, what the program is doing with it
// and offers the matching actions. Dismissing it hides it for the open document while the reader
// stays mounted.

import { useState } from 'react';
import { Icon } from '../ui/icons';
import { SettingsStore } from '../stores/settings';
import { useStore } from '../stores/create_store';
import { OcrStore } from '../stores/ocr_store';
import { PageTranslationStore } from '../stores/page_translation_store';
import { ReaderStore } from '../stores/reader_store';
import { scannedBannerButtons, scannedBannerMessage } from './scanned_banner_logic';
import { IconButton } from '../ui/IconButton';

export function ScannedBanner() {
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const page = useStore(ReaderStore, (s) => s.page);
  const scanned = useStore(ReaderStore, (s) => s.scannedPages[s.page] === true);
  const entry = useStore(OcrStore, (s) => s.pages[page]);
  const readByAi = useStore(OcrStore, (s) => s.pages[page]?.ocr?.engine === 'ai');
  const translation = useStore(PageTranslationStore, (s) => s.results[page]);
  const autoTranslate = useStore(
    SettingsStore,
    (s) => s.settings?.translation.autoTranslateScannedPages ?? false,
  );
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);

  if (!scanned || !documentId || dismissedFor === documentId) return null;
  const input = { page, entry, readByAi, translation, autoTranslate };

  const translate = (force: boolean) => {
    void PageTranslationStore.get().translate(page, force ? { force: true } : {});
  };

  return (
    <div className="scanned-banner" role="status">
      <Icon name="scan" size={16} />
      <span className="banner-message">{scannedBannerMessage(input)}</span>
      {scannedBannerButtons(input).map((button) => {
        switch (button.action) {
          case 'translate':
            return (
              <button
                key={button.label}
                type="button"
                className={button.primary ? 'primary small' : 'small'}
                disabled={button.disabled}
                onClick={() => translate(button.force)}
              >
                {button.label}
              </button>
            );
          case 'retry':
            return (
              <button
                key={button.label}
                type="button"
                className="small"
                onClick={() => OcrStore.get().retry(page)}
              >
                {button.label}
              </button>
            );
          case 'translate-as-i-read':
            return (
              <button
                key={button.label}
                type="button"
                className="small"
                title={button.title}
                onClick={() => {
                  void SettingsStore.get().saveSettings(
                    (s) => void (s.translation.autoTranslateScannedPages = true),
                  );
                  translate(false);
                }}
              >
                {button.label}
              </button>
            );
        }
      })}
      <IconButton
        icon="close"
        size={14}
        label="Dismiss"
        className="small"
        title="Dismiss"
        onClick={() => setDismissedFor(documentId)}
      />
    </div>
  );
}
