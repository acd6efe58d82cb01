// The configuration the product server publishes (announcement, minimum version, nudge count), and
// the announcement the user dismissed.
//
// Invariants: a load is skipped within an hour of the last attempt unless forced; a failed load is
// silent and lets the next one try at once.

import { CommandApi } from '../api/commands';
import type { RemoteConfig } from '../api/types';
import { createStore } from './create_store';
import { readLocal, writeLocal } from './local_storage';

export const REMOTE_CONFIG_PERIOD_MS = 3_600_000;

const DISMISSED_KEY = 'dismissedAnnouncement';

export interface RemoteConfigState {
  remoteConfig: RemoteConfig | null;
  dismissedAnnouncement: string | null;

  loadRemoteConfig(force?: boolean): Promise<void>;
  dismissAnnouncement(): void;
}

export const RemoteConfigStore = createStore<RemoteConfigState>((set, get) => {
  let lastRemoteAttempt = 0;
  return {
    remoteConfig: null,
    dismissedAnnouncement: readLocal(DISMISSED_KEY) ?? null,

    async loadRemoteConfig(force = false) {
      const now = Date.now();
      if (!force && now - lastRemoteAttempt < REMOTE_CONFIG_PERIOD_MS) return;
      lastRemoteAttempt = now;
      try {
        set({ remoteConfig: await CommandApi.remoteConfig() });
      } catch {
        // A background fetch: no toast, and the next focus tries again.
        lastRemoteAttempt = 0;
      }
    },

    dismissAnnouncement() {
      const announcement = get().remoteConfig?.announcement ?? null;
      set({ dismissedAnnouncement: announcement });
      if (announcement) writeLocal(DISMISSED_KEY, announcement);
    },
  };
});
