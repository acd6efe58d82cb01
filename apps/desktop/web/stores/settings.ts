// The settings record as the window shows it, and the own-key status.
//
// Invariants: saves run one at a time in the order they were made; each starts from the latest
// local copy, which is shown at once. Only the answer of the newest save replaces the local copy;
// the answer of a save that a newer one superseded is dropped. A failure of the newest save puts
// back the last settings the native side confirmed and becomes one error toast.

import { CommandApi } from '../api/commands';
import type { ApiKeyStatus, Settings } from '../api/types';
import { createStore } from './create_store';
import { ToastsStore } from './toasts';

export type SettingsMutator = (draft: Settings) => void;

export interface SettingsState {
  settings: Settings | null;
  keyStatus: ApiKeyStatus | null;

  /** Reads the stored record; throws when the native side cannot answer. */
  load(): Promise<Settings>;
  /** Resolves true once the native side stored this save, false when it failed. */
  saveSettings(mutator: SettingsMutator): Promise<boolean>;
  /** Asks for the own-key status; a failure leaves it as it was. */
  refreshKeyStatus(): Promise<void>;
}

export const SettingsStore = createStore<SettingsState>((set, get) => {
  let saveChain: Promise<unknown> = Promise.resolve();
  let newestSave = 0;
  let confirmed: Settings | null = null;

  return {
    settings: null,
    keyStatus: null,

    async load() {
      const settings = await CommandApi.getSettings();
      confirmed = settings;
      set({ settings });
      // The own-key mode is switched off at every start.
      if (settings.ai.useOwnKey) void get().saveSettings((s) => void (s.ai.useOwnKey = false));
      return settings;
    },

    async saveSettings(mutator) {
      const current = get().settings;
      if (!current) return false;
      const next = structuredClone(current);
      mutator(next);
      const number = ++newestSave;
      set({ settings: next });
      const sent = saveChain.then(() => CommandApi.saveSettings(next));
      saveChain = sent.catch(() => undefined);
      try {
        const stored = await sent;
        confirmed = stored;
        if (number === newestSave) set({ settings: stored });
        return true;
      } catch (error) {
        if (number === newestSave) {
          set({ settings: confirmed ?? current });
          ToastsStore.get().fail(error);
        }
        return false;
      }
    },

    async refreshKeyStatus() {
      try {
        set({ keyStatus: await CommandApi.apiKeyStatus() });
      } catch {
        // No screen shows it in this version.
      }
    },
  };
});
