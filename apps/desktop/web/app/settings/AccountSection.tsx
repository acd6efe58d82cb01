// The Account section: who is signed in, sign-out and account deletion, the legal links, the
// version with the update check, and (signed in) the devices and sync.

import { useEffect, useState } from 'react';
import { normalizeError } from '../../api/errors';
import { openUrl } from '../../api/plugins';
import type { SyncStatus } from '../../api/types';
import { AccountStore } from '../../stores/account';
import { UpdatesStore } from '../../stores/updates';
import { useStore } from '../../stores/create_store';
import { syncNow, syncStatus } from '../../stores/sync';
import { Icon } from '../../ui/icons';
import { APP_VERSION, BUILD_COMMIT, BUILD_DATE, webPage } from '../../api/product';
import { Hint, LinkButton } from './fields';

function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function AccountSection() {
  const status = useStore(AccountStore, (s) => s.account);
  const [signingOut, setSigningOut] = useState(false);

  if (!status.signedIn) {
    return (
      <section className="settings-section">
        <h3>Account</h3>
        <div className="card">
          <strong>Not signed in</strong>
          <Hint>
            Reading, your library, Find books and a few translations a day work without an account.
          </Hint>
          <button type="button" className="primary" onClick={() => AccountStore.get().askToSignIn()}>
            Sign in
          </button>
        </div>
        <p>
          A free account, just your email address, gives you more translations, the tutor, and
          your books in sync between devices.
        </p>
        <LegalLinks />
        <VersionField />
      </section>
    );
  }

  const account = status.account;
  const plan = account?.planName ?? (account?.plan ? upperFirst(account.plan) : null);
  const signOut = async () => {
    setSigningOut(true);
    try {
      await AccountStore.get().signOut();
    } finally {
      setSigningOut(false);
    }
  };

  return (
    <section className="settings-section">
      <h3>Account</h3>
      <div className="card">
        <strong>{account ? `Signed in as ${account.email}` : 'Signed in'}</strong>
        {plan && <p>Plan: {plan}</p>}
        <button type="button" disabled={signingOut} onClick={() => void signOut()}>
          Sign out
        </button>
      </div>
      {status.offline && (
        <Hint>
          You're offline or the server can't be reached, so this is your last known account.
          Reading still works.
        </Hint>
      )}
      <Hint>
        Your sign-in is kept in your system keychain. Signing out keeps your books, notes and words
        on this device.
      </Hint>
      <AccountDeletion />
      <LegalLinks />
      <VersionField />
      <DevicesField />
    </section>
  );
}

function AccountDeletion() {
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!confirming) {
    return (
      <LinkButton onClick={() => setConfirming(true)}>Delete account…</LinkButton>
    );
  }
  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      await AccountStore.get().deleteAccount();
    } catch (failure) {
      setError(normalizeError(failure).message);
      setDeleting(false);
    }
  };
  return (
    <div className="confirm-box" role="alertdialog" aria-label="Delete account">
      <strong>Delete your account?</strong>
      <p>
        This permanently deletes your account and what our server holds for it: your devices,
        usage records, feedback and anything waiting to sync. Your books, notes and words on this
        device stay, and you can sign in again later with a new account.
      </p>
      {error && <p className="error-text">{error}</p>}
      <div className="button-row">
        <button
          type="button"
          disabled={deleting}
          onClick={() => {
            setConfirming(false);
            setError(null);
          }}
        >
          Cancel
        </button>
        <button type="button" className="danger" disabled={deleting} onClick={() => void remove()}>
          {deleting ? 'Deleting…' : 'Delete my account'}
        </button>
      </div>
    </div>
  );
}

export function LegalLinks() {
  const open = (page: string) => void openUrl(webPage(page)).catch(() => undefined);
  return (
    <p className="legal-links">
      <LinkButton onClick={() => open('terms')}>Terms of Use</LinkButton>
      {' · '}
      <LinkButton onClick={() => open('privacy')}>Privacy Policy</LinkButton>
    </p>
  );
}

function VersionField() {
  const update = useStore(UpdatesStore, (s) => s.update);
  const updateState = useStore(UpdatesStore, (s) => s.updateState);
  return (
    <div className="field">
      <span className="field-caption">App version</span>
      <div className="version-row">
        <span className="selectable">
          {APP_VERSION} ({BUILD_COMMIT}, built {BUILD_DATE})
        </span>
        {update ? (
          <button
            type="button"
            className="primary"
            disabled={updateState === 'downloading'}
            onClick={() => void UpdatesStore.get().installUpdate()}
          >
            {updateState === 'downloading' ? 'Updating…' : `Install ${update.version}`}
          </button>
        ) : (
          <button
            type="button"
            disabled={updateState !== 'idle'}
            onClick={() => void UpdatesStore.get().checkForUpdates(true)}
          >
            {updateState === 'checking' ? 'Checking…' : 'Check for updates'}
          </button>
        )}
      </div>
      <Hint>
        The app checks when it starts and installs updates only from Zorvane, signed by us.
      </Hint>
    </div>
  );
}

function clock(time: string): string {
  const date = new Date(time);
  return `${date.getHours()}:${String(date.getMinutes()).padStart(2, '0')}`;
}

function DevicesField() {
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [syncing, setSyncing] = useState(false);

  const ask = async () => {
    try {
      setStatus(await syncStatus());
      setFailure(null);
    } catch (error) {
      setFailure(normalizeError(error).message);
    }
  };

  useEffect(() => {
    void ask();
  }, []);

  const syncAll = async () => {
    setSyncing(true);
    try {
      // The status is asked again after a failed pass too: its last sync stays the last
      // one that went through, beside the toast that says what failed.
      await syncNow();
      await ask();
    } finally {
      setSyncing(false);
    }
  };

  const others = status?.devices.some((d) => !d.current) ?? false;
  const count = status?.syncedBooks ?? 0;
  return (
    <div className="field">
      <span className="field-caption">Your devices</span>
      {failure !== null ? (
        <Hint>{failure}</Hint>
      ) : (
        <ul className="devices">
          {status?.devices.map((device) => (
            <li key={device.id}>
              {device.name}
              {device.current ? ' (this device)' : ''}
            </li>
          ))}
        </ul>
      )}
      <p>
        {status?.lastSync ? `Last synced ${clock(status.lastSync)}` : 'Not synced yet'}
        {status && ` · ${count} ${count === 1 ? 'book' : 'books'} syncing`}
      </p>
      <button type="button" disabled={syncing} onClick={() => void syncAll()}>
        <Icon name="sync" /> {syncing ? 'Syncing…' : 'Sync now'}
      </button>
      <Hint>
        {others
          ? 'To sync a book, hover over it in the Library and click the sync button. Its words, notes, saved sentences and place stay the same on every device.'
          : 'Sign in on your other devices with the same email to sync books between them.'}
      </Hint>
    </div>
  );
}
