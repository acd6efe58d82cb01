// The window's state that is not tied to the open page: account, settings, library and folders,
// the open document, layout and dialog flags, the update state, remote configuration and toasts.
//
// Invariants:
// - `ready` goes from false to true once, when `init` has ended (also after a failure).
// - Settings saves run one at a time in the order they were made; each starts from the latest
//   local copy, which is shown at once. Only the answer of the newest save replaces the local
//   copy; the answer of a save that a newer one superseded is dropped. A failure of the newest
//   save puts back the last settings the native side confirmed.
// - Only the newest document opening stores its result in `current`; `opening` stays set until
//   that one has ended.
// - Every failure of a user action becomes one error toast; background calls (pending files,
//   close, key status, update check, remote configuration) drop theirs.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { client_log, usedSignal } from '../api/invoke';
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  openUrl,
  restartApp,
  type UpdateInfo,
} from '../api/plugins';
import type {
  Account,
  AccountStatus,
  ApiKeyStatus,
  Document,
  DocumentMetaUpdate,
  Folder,
  LibraryDocument,
  OpenedDocument,
  RemoteConfig,
  Settings,
} from '../api/types';
import { APP_VERSION, WEB_SITE } from '../app/product';
import { preferredLanguage } from '../text/languages';
import { createStore } from './create_store';
import { readLocal, removeLocal, writeLocal } from './local_storage';
import { PacksStore } from './packs';

export type ToastTone = 'info' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
  action: ToastAction | null;
}

export interface CurrentDocument extends OpenedDocument {
  /** The first page chosen for a book without stored progress. */
  startPage?: number;
}

export type UpdateState = 'idle' | 'checking' | 'downloading';

export type PanelTab = 'assistant' | 'tutor' | 'page' | 'words' | 'notes' | 'saved';

export type SettingsMutator = (draft: Settings) => void;

export interface AppState {
  ready: boolean;
  account: AccountStatus;
  accountError: string | null;
  signInOpen: boolean;
  update: { version: string; notes: string | null } | null;
  updateState: UpdateState;
  remoteConfig: RemoteConfig | null;
  dismissedAnnouncement: string | null;
  settings: Settings | null;
  keyStatus: ApiKeyStatus | null;
  library: LibraryDocument[];
  folders: Folder[];
  libraryFolder: string | null;
  libraryLanguage: string | null;
  current: CurrentDocument | null;
  opening: boolean;
  showSidebar: boolean;
  showPanel: boolean;
  focusMode: boolean;
  settingsOpen: boolean;
  panelTab: PanelTab;
  toasts: Toast[];

  init(): Promise<void>;
  askToSignIn(): void;
  openStarter(): Promise<void>;
  signedIn(account: Account): Promise<void>;
  signOut(): Promise<void>;
  deleteAccount(): Promise<void>;
  checkForUpdates(manual?: boolean): Promise<void>;
  installUpdate(): Promise<void>;
  updateNow(): Promise<void>;
  loadRemoteConfig(force?: boolean): Promise<void>;
  dismissAnnouncement(): void;
  openPendingFiles(): Promise<void>;
  refreshLibrary(): Promise<void>;
  refreshKeyStatus(): Promise<void>;
  openPath(path: string): Promise<void>;
  openById(id: string, startPage?: number): Promise<void>;
  closeDocument(): Promise<void>;
  removeDocument(id: string): Promise<void>;
  updateDocument(update: DocumentMetaUpdate): Promise<void>;
  createFolder(name: string): Promise<Folder | null>;
  renameFolder(id: string, name: string): Promise<boolean>;
  deleteFolder(id: string): Promise<boolean>;
  moveToFolder(documentId: string, folderId: string | null): Promise<boolean>;
  /** Resolves true once the native side stored this save, false when it failed. */
  saveSettings(mutator: SettingsMutator): Promise<boolean>;
  set(partial: Partial<AppState>): void;
  toast(message: string, tone?: ToastTone, action?: ToastAction): number;
  dismissToast(id: number): void;
}

export const SIGNED_OUT: AccountStatus = { signedIn: false, account: null, offline: false };

export const REMOTE_CONFIG_PERIOD_MS = 3_600_000;
export const TOAST_MS = { info: 4_000, error: 8_000, action: 30_000 } as const;
export const START_PAGE_WAIT_MS = 1_500;
export const DEFAULT_GUEST_NUDGE_AFTER = 5;

const GUEST_ANSWERS_KEY = 'guestAiAnswers';
const DISMISSED_KEY = 'dismissedAnnouncement';

const folderCollator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Folders by name; case and accents do not count. */
export function sortFolders(folders: readonly Folder[]): Folder[] {
  return [...folders].sort((a, b) => folderCollator.compare(a.name, b.name));
}

function messageOf(error: unknown): string {
  return normalizeError(error).message;
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export const AppStore = createStore<AppState>((set, get) => {
  let toastCounter = 0;
  let lastRemoteAttempt = 0;
  let keptUpdate: UpdateInfo | null = null;

  // Settings saves: one chain, newest save number, last record the native side confirmed.
  let saveChain: Promise<unknown> = Promise.resolve();
  let newestSave = 0;
  let confirmed: Settings | null = null;

  let newestOpen = 0;

  const fail = (error: unknown) => {
    get().toast(messageOf(error), 'error');
  };

  const saveSettings = async (mutator: SettingsMutator): Promise<boolean> => {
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
        fail(error);
      }
      return false;
    }
  };

  const loadLibrary = async () => {
    const [library, folders] = await Promise.all([
      CommandApi.listDocuments(),
      CommandApi.listFolders(),
    ]);
    set((s) => ({
      library,
      folders,
      libraryFolder:
        s.libraryFolder !== null && folders.some((f) => f.id === s.libraryFolder)
          ? s.libraryFolder
          : null,
    }));
  };

  const refreshLibrary = async () => {
    try {
      await loadLibrary();
    } catch (error) {
      fail(error);
    }
  };

  // Runs one document opening; only the newest one stores its result and clears `opening`.
  const openWith = async (open: () => Promise<CurrentDocument>) => {
    const number = ++newestOpen;
    set({ opening: true });
    try {
      const opened = await open();
      if (number !== newestOpen) return;
      set({ current: opened, showSidebar: false });
      await refreshLibrary();
    } catch (error) {
      if (number === newestOpen) fail(error);
    } finally {
      if (number === newestOpen) set({ opening: false });
    }
  };

  const startPageFor = async (opened: OpenedDocument, given: number | undefined) => {
    if (!opened.progress && given === undefined && PacksStore.get().packs === null) {
      await Promise.race([PacksStore.get().load(), delay(START_PAGE_WAIT_MS)]);
    }
    const page = given ?? PacksStore.get().startPageFor(opened.document.fileHash);
    return !opened.progress && page !== undefined && page > 1 ? page : undefined;
  };

  const starterFlow = async (explicit: boolean) => {
    const starter = get().settings?.learning.starter;
    if (!starter) return;
    const startDocument = get().current?.document.id ?? null;
    const stillCurrent = () =>
      (get().current?.document.id ?? null) === startDocument && !get().opening;
    const clear = () => saveSettings((s) => void (s.learning.starter = ''));

    if ((startDocument !== null && !explicit) || !stillCurrent()) {
      await clear();
      return;
    }
    const packs = PacksStore.get();
    await packs.load();
    const book = PacksStore.get().book(starter);
    if (!book) {
      // Offline, the starter stays for the next start.
      if (!PacksStore.get().offline) await clear();
      return;
    }
    if (!stillCurrent()) {
      await clear();
      return;
    }
    const documentId = await PacksStore.get().download(book);
    if (documentId === null) {
      const entry = PacksStore.get().downloads[book.id];
      if (entry?.state === 'failed') get().toast(entry.error.message, 'error');
      return;
    }
    if (!stillCurrent()) {
      await clear();
      return;
    }
    await clear();
    await get().openById(documentId, book.firstPage);
  };

  const resetAccount = () => {
    set({ account: SIGNED_OUT, accountError: null, settingsOpen: false });
  };

  const dismissed = readLocal(DISMISSED_KEY);

  return {
    ready: false,
    account: SIGNED_OUT,
    accountError: null,
    signInOpen: false,
    update: null,
    updateState: 'idle',
    remoteConfig: null,
    dismissedAnnouncement: dismissed ?? null,
    settings: null,
    keyStatus: null,
    library: [],
    folders: [],
    libraryFolder: null,
    libraryLanguage: null,
    current: null,
    opening: false,
    showSidebar: true,
    showPanel: true,
    focusMode: false,
    settingsOpen: false,
    panelTab: 'assistant',
    toasts: [],

    async init() {
      try {
        const settings = await CommandApi.getSettings();
        confirmed = settings;
        set({ settings });
        // The own-key mode is switched off at every start.
        if (settings.ai.useOwnKey) void saveSettings((s) => void (s.ai.useOwnKey = false));
        void get().loadRemoteConfig(true);

        let account = SIGNED_OUT;
        try {
          account = await CommandApi.accountStatus();
        } catch (error) {
          const message = messageOf(error);
          set({ accountError: message });
          get().toast(message, 'error');
        }

        const ownKey = get().settings?.ai.useOwnKey === true;
        const [library, folders, keyStatus, last] = await Promise.all([
          CommandApi.listDocuments(),
          CommandApi.listFolders(),
          ownKey ? CommandApi.apiKeyStatus().catch(() => null) : Promise.resolve(null),
          CommandApi.getLastDocument(),
        ]);
        set({ library, folders, keyStatus, current: last, showSidebar: last === null });
        set({ account, ready: true });
      } catch (error) {
        set({ ready: true });
        fail(error);
        return;
      }

      void get().checkForUpdates();

      if (get().settings?.translation.targetSet === false) {
        const code = preferredLanguage();
        await saveSettings((s) => {
          if (code) s.translation.targetLanguage = code;
          s.translation.targetSet = true;
        });
      }
      if (get().account.signedIn && get().settings?.learning.onboarded === false) {
        await saveSettings((s) => void (s.learning.onboarded = true));
      }
      void starterFlow(false);
    },

    askToSignIn() {
      set({ signInOpen: true, settingsOpen: false });
    },

    openStarter: () => starterFlow(true),

    async signedIn(account) {
      set({
        account: { signedIn: true, account, offline: false },
        accountError: null,
        signInOpen: false,
      });
      removeLocal(GUEST_ANSWERS_KEY);
      get().toast(`Signed in as ${account.email}`);
      await refreshLibrary();
      await get().checkForUpdates();
    },

    async signOut() {
      try {
        await CommandApi.accountSignOut();
      } catch (error) {
        fail(error);
        return;
      }
      resetAccount();
    },

    async deleteAccount() {
      await CommandApi.accountDelete();
      resetAccount();
      get().toast('Your account was deleted.');
    },

    async checkForUpdates(manual = false) {
      if (get().updateState !== 'idle') return;
      set({ updateState: 'checking' });
      let offered: UpdateInfo | null = null;
      try {
        offered = await checkForUpdate();
      } catch (error) {
        client_log('warn', `update check failed: ${messageOf(error)}`);
      }
      keptUpdate = offered;
      set({
        update: offered ? { version: offered.version, notes: offered.body } : null,
        updateState: 'idle',
      });
      if (offered) {
        get().toast(`Version ${offered.version} is available.`, 'info', {
          label: 'Install & restart',
          run: () => void get().installUpdate(),
        });
      } else if (manual) {
        get().toast(`You're up to date (version ${APP_VERSION}).`);
      }
    },

    async installUpdate() {
      if (get().updateState === 'downloading') return;
      set({ updateState: 'downloading' });
      get().toast("Downloading the update. The app restarts when it's ready.");
      try {
        if (!keptUpdate) throw new Error('No update to install.');
        let received = 0;
        await downloadAndInstallUpdate(keptUpdate.rid, (event) => {
          if (event.event === 'Progress') received += event.data.chunkLength;
        });
        await restartApp();
      } catch (error) {
        set({ updateState: 'idle' });
        get().toast(`The update didn't install: ${messageOf(error)}`, 'error');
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

    async openPendingFiles() {
      if (get().settings?.learning.onboarded !== true) return;
      const files = await CommandApi.takePendingFiles().catch(() => [] as string[]);
      const last = files[files.length - 1];
      if (last !== undefined) await get().openPath(last);
    },

    refreshLibrary,

    async refreshKeyStatus() {
      try {
        set({ keyStatus: await CommandApi.apiKeyStatus() });
      } catch {
        // No screen shows it in this version.
      }
    },

    openPath: (path) => openWith(() => CommandApi.openDocument(path)),

    async openById(id, startPage) {
      if (get().current?.document.id === id) return;
      await openWith(async () => {
        const opened = await CommandApi.reopenDocument(id);
        const page = await startPageFor(opened, startPage);
        return page === undefined ? opened : { ...opened, startPage: page };
      });
    },

    async closeDocument() {
      set({ current: null, showSidebar: true, focusMode: false });
      await CommandApi.closeDocument().catch(() => undefined);
      await refreshLibrary();
    },

    async removeDocument(id) {
      try {
        await CommandApi.removeDocument(id);
      } catch (error) {
        fail(error);
        return;
      }
      if (get().current?.document.id === id) set({ current: null });
      await refreshLibrary();
    },

    async updateDocument(update) {
      let updated: Document;
      try {
        updated = await CommandApi.updateDocumentMeta(update);
      } catch (error) {
        fail(error);
        return;
      }
      mergeDocument(updated);
    },

    async createFolder(name) {
      try {
        const folder = await CommandApi.createFolder(name);
        set((s) => ({ folders: sortFolders([...s.folders, folder]) }));
        return folder;
      } catch (error) {
        fail(error);
        return null;
      }
    },

    async renameFolder(id, name) {
      try {
        const folder = await CommandApi.renameFolder(id, name);
        set((s) => ({ folders: sortFolders(s.folders.map((f) => (f.id === id ? folder : f))) }));
        return true;
      } catch (error) {
        fail(error);
        return false;
      }
    },

    async deleteFolder(id) {
      try {
        await CommandApi.deleteFolder(id);
      } catch (error) {
        fail(error);
        return false;
      }
      if (get().libraryFolder === id) set({ libraryFolder: null });
      await refreshLibrary();
      return true;
    },

    async moveToFolder(documentId, folderId) {
      try {
        mergeDocument(await CommandApi.moveToFolder(documentId, folderId));
        return true;
      } catch (error) {
        fail(error);
        return false;
      }
    },

    saveSettings,

    set: (partial) => set(partial),

    toast(message, tone = 'info', action) {
      const id = ++toastCounter;
      set((s) => ({ toasts: [...s.toasts, { id, message, tone, action: action ?? null }] }));
      const lifetime = action ? TOAST_MS.action : TOAST_MS[tone];
      setTimeout(() => get().dismissToast(id), lifetime);
      return id;
    },

    dismissToast(id) {
      set((s) =>
        s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s,
      );
    },
  };

  function mergeDocument(updated: Document) {
    set((s) => ({
      current:
        s.current && s.current.document.id === updated.id
          ? { ...s.current, document: updated }
          : s.current,
      library: s.library.map((entry) =>
        entry.id === updated.id ? { ...entry, ...updated } : entry,
      ),
    }));
  }
});

/**
 * The sign-up nudge for guests: counts AI answers in local storage and suggests an account at the
 * N-th, 3N-th and 10N-th. Returns the remover.
 */
export function installGuestNudge(): () => void {
  const listener = () => {
    const app = AppStore.get();
    if (app.account.signedIn) return;
    const stored = Number(readLocal(GUEST_ANSWERS_KEY) ?? 0);
    const count = (Number.isFinite(stored) ? stored : 0) + 1;
    writeLocal(GUEST_ANSWERS_KEY, String(count));
    const n = app.remoteConfig?.guestNudgeAfter ?? DEFAULT_GUEST_NUDGE_AFTER;
    if (n > 0 && (count === n || count === 3 * n || count === 10 * n)) {
      app.toast(
        'Enjoying it? Create a free account to keep your saved words on every device and get more translations.',
        'info',
        { label: 'Create account', run: () => AppStore.get().askToSignIn() },
      );
    }
  };
  usedSignal.addEventListener('used', listener);
  return () => usedSignal.removeEventListener('used', listener);
}
