// The window's start: settings, account, library and the last document are read once, then the
// background checks and the first-start choices run.
//
// Invariants: `ready` goes from false to true once, when `init` has ended (also after a failure);
// a failure of the reads is one error toast.

import { preferredLanguage } from '../text/languages';
import { AccountStore } from './account';
import { createStore } from './create_store';
import { DocumentsStore } from './documents';
import { LibraryStore } from './library';
import { RemoteConfigStore } from './remote_config';
import { SettingsStore } from './settings';
import { starterFlow } from './starter';
import { ToastsStore } from './toasts';
import { UpdatesStore } from './updates';

export interface AppState {
  ready: boolean;

  init(): Promise<void>;
}

export const AppStore = createStore<AppState>((set) => ({
  ready: false,

  async init() {
    const settings = () => SettingsStore.get();
    try {
      await settings().load();
      void RemoteConfigStore.get().loadRemoteConfig(true);
      await AccountStore.get().loadStatus();
      const ownKey = settings().settings?.ai.useOwnKey === true;
      await Promise.all([
        LibraryStore.get().load(),
        ownKey ? settings().refreshKeyStatus() : Promise.resolve(),
        DocumentsStore.get().loadLast(),
      ]);
      set({ ready: true });
    } catch (error) {
      set({ ready: true });
      ToastsStore.get().fail(error);
      return;
    }

    void UpdatesStore.get().checkForUpdates();

    if (settings().settings?.translation.targetSet === false) {
      const code = preferredLanguage();
      await settings().saveSettings((s) => {
        if (code) s.translation.targetLanguage = code;
        s.translation.targetSet = true;
      });
    }
    if (AccountStore.get().account.signedIn && settings().settings?.learning.onboarded === false) {
      await settings().saveSettings((s) => void (s.learning.onboarded = true));
    }
    void starterFlow(false);
  },
}));
