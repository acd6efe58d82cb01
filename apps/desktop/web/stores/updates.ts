// The update the updater offers, and the check and install around it.
//
// Invariants: one check or install at a time (`updateState`); a failed check is logged, and shown
// only when the user asked for it (never as "up to date"); a failed install returns to idle with an
// error toast.

import { client_log } from '../api/invoke';
import { normalizeError } from '../api/errors';
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  openUrl,
  restartApp,
  type UpdateInfo,
} from '../api/plugins';
import { APP_VERSION, WEB_SITE } from '../api/product';
import { createStore } from './create_store';
import { ToastsStore } from './toasts';

export type UpdateState = 'idle' | 'checking' | 'downloading';

export interface UpdatesState {
  update: { version: string; notes: string | null } | null;
  updateState: UpdateState;

  checkForUpdates(manual?: boolean): Promise<void>;
  installUpdate(): Promise<void>;
  /** Installs the offered update, or opens the product's site when none is offered. */
  updateNow(): Promise<void>;
}

export const UpdatesStore = createStore<UpdatesState>((set, get) => {
  let keptUpdate: UpdateInfo | null = null;
  const toasts = () => ToastsStore.get();

  return {
    update: null,
    updateState: 'idle',

    async checkForUpdates(manual = false) {
      if (get().updateState !== 'idle') return;
      set({ updateState: 'checking' });
      let offered: UpdateInfo | null = null;
      let failure: string | null = null;
      try {
        offered = await checkForUpdate();
      } catch (error) {
        failure = normalizeError(error).message;
        client_log('warn', `update check failed: ${failure}`);
      }
      keptUpdate = offered;
      set({
        update: offered ? { version: offered.version, notes: offered.body } : null,
        updateState: 'idle',
      });
      if (offered) {
        toasts().toast(`Version ${offered.version} is available.`, 'info', {
          label: 'Install & restart',
          run: () => void get().installUpdate(),
        });
      } else if (manual && failure !== null) {
        toasts().toast(`Couldn't check for updates: ${failure}`, 'error');
      } else if (manual) {
        toasts().toast(`You're up to date (version ${APP_VERSION}).`);
      }
    },

    async installUpdate() {
      if (get().updateState === 'downloading') return;
      set({ updateState: 'downloading' });
      toasts().toast("Downloading the update. The app restarts when it's ready.");
      try {
        if (!keptUpdate) throw new Error('No update to install.');
        await downloadAndInstallUpdate(keptUpdate.rid, () => undefined);
        await restartApp();
      } catch (error) {
        set({ updateState: 'idle' });
        toasts().toast(`The update didn't install: ${normalizeError(error).message}`, 'error');
      }
    },

    async updateNow() {
      if (!get().update) await get().checkForUpdates();
      if (keptUpdate) {
        await get().installUpdate();
      } else {
        await openUrl(WEB_SITE).catch(() => undefined);
      }
    },
  };
});
