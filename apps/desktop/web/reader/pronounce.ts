// Speaks a text with an installed voice of its language.

import { ToastsStore } from '../stores/toasts';
import { languageName } from '../text/languages';

export function pronounce(text: string, language: string | null): boolean {
  const speech = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!speech) return false;
  speech.cancel();
  const utterance = new SpeechSynthesisUtterance(text);
  utterance.rate = 0.9;
  if (language) {
    const code = language.toLowerCase();
    const voice = speech.getVoices().find((v) => v.lang.toLowerCase().startsWith(code));
    if (!voice) {
      ToastsStore.get().toast(
        `No ${languageName(language)} voice is installed. Add one in your system's speech settings.`,
      );
      return false;
    }
    utterance.voice = voice;
    utterance.lang = voice.lang;
  }
  speech.speak(utterance);
  return true;
}
