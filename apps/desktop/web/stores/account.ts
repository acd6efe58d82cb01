// The account as the window knows it, and the sign-up nudge for guests.
//
// Invariants: signing out or deleting the account returns to the signed-out status and closes the
// settings dialog; a failed status read keeps the signed-out status and shows its error.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { usedSignal } from '../api/invoke';
import type { Account, AccountStatus } from '../api/types';
import { createStore } from './create_store';
import { LayoutStore } from './layout';
import { LibraryStore } from './library';
import { readLocal, removeLocal, writeLocal } from './local_storage';
import { RemoteConfigStore } from './remote_config';
import { ToastsStore } from './toasts';
import { UpdatesStore } from './updates';

export const SIGNED_OUT: AccountStatus = { signedIn: false, account: null, offline: false };

export const DEFAULT_GUEST_NUDGE_AFTER = 5;

const GUEST_ANSWERS_KEY = 'guestAiAnswers';

export interface AccountState {
  account: AccountStatus;
  accountError: string | null;

  /** Asks the native side for the status; a failure keeps it signed out and shows the error. */
  loadStatus(): Promise<void>;
  askToSignIn(): void;
  signedIn(account: Account): Promise<void>;
  signOut(): Promise<void>;
  deleteAccount(): Promise<void>;
}

export const AccountStore = createStore<AccountState>((set) => {
  const toasts = () => ToastsStore.get();

  const resetAccount = () => {
    set({ account: SIGNED_OUT, accountError: null });
    LayoutStore.get().closeSettings();
  };

  return {
    account: SIGNED_OUT,
    accountError: null,

    async loadStatus() {
      try {
        set({ account: await CommandApi.accountStatus() });
      } catch (error) {
        const message = normalizeError(error).message;
        set({ accountError: message });
        toasts().toast(message, 'error');
      }
    },

    askToSignIn() {
      LayoutStore.get().openSignIn();
    },

    async signedIn(account) {
      set({ account: { signedIn: true, account, offline: false }, accountError: null });
      LayoutStore.get().closeSignIn();
      removeLocal(GUEST_ANSWERS_KEY);
      toasts().toast(`Signed in as ${account.email}`);
      await LibraryStore.get().refreshLibrary();
      await UpdatesStore.get().checkForUpdates();
    },

    async signOut() {
      try {
        await CommandApi.accountSignOut();
      } catch (error) {
        toasts().fail(error);
        return;
      }
      resetAccount();
    },

    async deleteAccount() {
      await CommandApi.accountDelete();
      resetAccount();
      toasts().toast('Your account was deleted.');
    },
  };
});

/**
 * The sign-up nudge for guests: counts AI answers in local storage and suggests an account at the
 * N-th, 3N-th and 10N-th. Returns the remover.
 */
export function installGuestNudge(): () => void {
  const listener = () => {
    if (AccountStore.get().account.signedIn) return;
    const stored = Number(readLocal(GUEST_ANSWERS_KEY) ?? 0);
    const count = (Number.isFinite(stored) ? stored : 0) + 1;
    writeLocal(GUEST_ANSWERS_KEY, String(count));
    const n = RemoteConfigStore.get().remoteConfig?.guestNudgeAfter ?? DEFAULT_GUEST_NUDGE_AFTER;
    if (n > 0 && (count === n || count === 3 * n || count === 10 * n)) {
      ToastsStore.get().toast(
        'Enjoying it? Create a free account to keep your saved words on every device and get more translations.',
        'info',
        { label: 'Create account', run: () => AccountStore.get().askToSignIn() },
      );
    }
  };
  usedSignal.addEventListener('used', listener);
  return () => usedSignal.removeEventListener('used', listener);
}
