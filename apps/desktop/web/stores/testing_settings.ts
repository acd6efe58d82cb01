// The default settings record as the native side answers it, for tests and the browser tier.

import type { Settings } from '../api/types';

export function defaultSettings(): Settings {
  return {
    reading: {
      defaultZoom: 'fit-width',
      viewMode: 'continuous',
      theme: 'system',
      pageSpacing: 16,
      reopenLastDocument: true,
      clickToDefine: 'click',
      translationFontSize: 15,
    },
    translation: {
      targetLanguage: 'en',
      targetSet: false,
      style: 'natural',
      autoTranslateScannedPages: false,
    },
    ai: {
      provider: 'anthropic',
      quality: 'automatic',
      contextSize: 'paragraph',
      fastModel: null,
      strongModel: null,
      visionModel: null,
      openaiBaseUrl: 'https://api.openai.com/v1',
      openaiModel: '',
      useOwnKey: false,
    },
    privacy: { storeTranslations: true, sendSurroundingContext: true },
    library: { copyImportedFiles: false, lastDocumentId: null },
    learning: { languages: [], level: '', onboarded: false, tip: '', starter: '' },
  };
}
