import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APP_VERSION } from '../api/product';
import type { LanguagePack, LibraryDocument, OpenedDocument, Settings } from '../api/types';
import { defaultSettings, deferred, flush, freshStores, UNSUPPORTED, type Handler } from './testing';
import { libraryDocument, openedOf } from './testing_documents';

function doc(id: string, extra: Partial<LibraryDocument> = {}): LibraryDocument {
  return libraryDocument(id, { filePath: `/books/${id}.pdf`, pageCount: 10, ...extra });
}

function opened(id: string, progress: OpenedDocument['progress'] = null): OpenedDocument {
  return openedOf(doc(id), progress);
}

// A native side with an empty library that stores what save_settings is given.
function emptyLibrary(settings: Settings = defaultSettings()): Record<string, Handler> {
  let stored = settings;
  return {
    get_settings: () => stored,
    save_settings: (args) => (stored = args.settings as Settings),
    account_status: () => Promise.reject(UNSUPPORTED),
    remote_config: () => Promise.reject(UNSUPPORTED),
    list_documents: () => [],
    list_folders: () => [],
    get_last_document: () => null,
    'plugin:updater|check': () => null,
    client_log: () => null,
  };
}

beforeEach(() => {
  vi.stubGlobal('navigator', { languages: ['xx-YY', 'de-AT', 'fr'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('start-up', () => {
  it('starts an empty first run: library shown, target from the browser, account failure told', async () => {
    const { app, sent, native } = await freshStores(emptyLibrary());
    await app.AppStore.get().init();
    await flush();

    const state = app.state();
    expect(state.ready).toBe(true);
    expect(state.current).toBeNull();
    expect(state.showSidebar).toBe(true);
    expect(state.library).toEqual([]);
    expect(state.account).toEqual(app.SIGNED_OUT);
    expect(state.accountError).toBe('not available yet');
    expect(state.toasts.map((t) => [t.message, t.tone])).toEqual([['not available yet', 'error']]);
    // The first known preferred language, matched by its primary subtag.
    expect(state.settings?.translation).toMatchObject({ targetLanguage: 'de', targetSet: true });
    expect(sent('save_settings').map((a) => (a.settings as Settings).translation)).toEqual([
      expect.objectContaining({ targetLanguage: 'de', targetSet: true }),
    ]);
    expect(sent('api_key_status')).toEqual([]);
    expect(native.calls.map((c) => c.cmd).slice(0, 2)).toEqual(['get_settings', 'remote_config']);
  });

  it('switches the own-key mode off at every start and never asks for the key status', async () => {
    const settings = defaultSettings();
    settings.ai.useOwnKey = true;
    settings.translation.targetSet = true;
    const { app, sent } = await freshStores({
      ...emptyLibrary(settings),
      api_key_status: () => ({ anthropic: 'none', deepseek: 'none', openaiCompatible: 'none' }),
    });
    await app.AppStore.get().init();
    await flush();

    expect(sent('save_settings').map((a) => (a.settings as Settings).ai.useOwnKey)).toEqual([false]);
    expect(app.SettingsStore.get().settings?.ai.useOwnKey).toBe(false);
    expect(sent('api_key_status')).toEqual([]);
    expect(app.SettingsStore.get().keyStatus).toBeNull();
  });

  it('opens on the last document with the sidebar hidden', async () => {
    const settings = defaultSettings();
    settings.translation.targetSet = true;
    const last = opened('b1');
    const { app } = await freshStores({ ...emptyLibrary(settings), get_last_document: () => last });
    await app.AppStore.get().init();
    expect(app.state()).toMatchObject({ current: last, showSidebar: false, ready: true });
  });

  it('ends start-up with a toast when the settings cannot be read', async () => {
    const { app, native } = await freshStores({
      get_settings: () => Promise.reject({ kind: 'database', message: 'Database error: locked' }),
    });
    await app.AppStore.get().init();
    expect(app.AppStore.get().ready).toBe(true);
    expect(app.ToastsStore.get().toasts.map((t) => t.message)).toEqual(['Database error: locked']);
    expect(native.calls.map((c) => c.cmd)).toEqual(['get_settings']);
  });
});

describe('settings saves', () => {
  async function started(extra: Record<string, Handler> = {}) {
    const settings = defaultSettings();
    settings.translation.targetSet = true;
    const stores = await freshStores({ ...emptyLibrary(settings), ...extra });
    await stores.app.AppStore.get().init();
    stores.native.calls.length = 0;
    return stores;
  }

  it('puts the confirmed settings back and tells the error when the save fails', async () => {
    const { app } = await started({
      save_settings: () => Promise.reject({ kind: 'internal', message: 'disk full' }),
    });
    const saving = app.SettingsStore.get().saveSettings((s) => void (s.reading.theme = 'dark'));
    expect(app.SettingsStore.get().settings?.reading.theme).toBe('dark');
    expect(await saving).toBe(false);
    expect(app.SettingsStore.get().settings?.reading.theme).toBe('system');
    expect(app.ToastsStore.get().toasts.at(-1)).toMatchObject({ message: 'disk full', tone: 'error' });
  });

  it('sends a slider drag one save at a time and ends stored and shown at the last value', async () => {
    const answers: ReturnType<typeof deferred<Settings>>[] = [];
    const { app, sent } = await started({
      save_settings: () => {
        const answer = deferred<Settings>();
        answers.push(answer);
        return answer.promise;
      },
    });
    const spacing = () => app.SettingsStore.get().settings?.reading.pageSpacing;
    const saves = [17, 18, 19].map((n) =>
      app.SettingsStore.get().saveSettings((s) => void (s.reading.pageSpacing = n)),
    );
    await flush();
    // Only the first is on its way; the window already shows the last value.
    expect(sent('save_settings')).toHaveLength(1);
    expect(spacing()).toBe(19);

    for (let i = 0; i < 3; i += 1) {
      const value = (sent('save_settings')[i]?.settings as Settings).reading.pageSpacing;
      expect(value).toBe(17 + i);
      answers[i]?.resolve(sent('save_settings')[i]?.settings as Settings);
      await flush();
      // A superseded answer never moves the shown value back.
      expect(spacing()).toBe(19);
    }
    expect(await Promise.all(saves)).toEqual([true, true, true]);
    expect(spacing()).toBe(19);
  });

  it('ignores the failure of a superseded save; the newer save carries its change', async () => {
    let n = 0;
    const { app } = await started({
      save_settings: (args) =>
        ++n === 1 ? Promise.reject({ kind: 'internal', message: 'busy' }) : args.settings,
    });
    const first = app.SettingsStore.get().saveSettings((s) => void (s.reading.theme = 'dark'));
    const second = app.SettingsStore.get().saveSettings((s) => void (s.reading.pageSpacing = 20));
    expect(await Promise.all([first, second])).toEqual([false, true]);
    expect(app.SettingsStore.get().settings?.reading).toMatchObject({ theme: 'dark', pageSpacing: 20 });
    expect(app.ToastsStore.get().toasts.map((t) => t.message)).not.toContain('busy');
  });

  it('does nothing before the settings are loaded', async () => {
    const { app, native } = await freshStores({});
    expect(await app.SettingsStore.get().saveSettings((s) => void (s.reading.theme = 'dark'))).toBe(false);
    expect(native.calls).toEqual([]);
  });
});

describe('toasts', () => {
  it.each([
    { name: 'an info toast', tone: 'info', withAction: false, lifetime: 4_000 },
    { name: 'an error toast', tone: 'error', withAction: false, lifetime: 8_000 },
    { name: 'a toast with an action', tone: 'info', withAction: true, lifetime: 30_000 },
  ] as const)('$name stays $lifetime ms', async ({ tone, withAction, lifetime }) => {
    vi.useFakeTimers();
    const { app } = await freshStores({});
    const action = withAction ? { label: 'Undo', run: () => {} } : undefined;
    const id = app.ToastsStore.get().toast('Saved.', tone, action);
    expect(id).toBe(1);
    vi.advanceTimersByTime(lifetime - 1);
    expect(app.ToastsStore.get().toasts.map((t) => t.id)).toEqual([1]);
    vi.advanceTimersByTime(1);
    expect(app.ToastsStore.get().toasts).toEqual([]);
  });
});

describe('remote configuration', () => {
  it('is fetched at most once an hour, and again on the next focus after a failure', async () => {
    vi.useFakeTimers({ now: 10_000_000 });
    let fail = false;
    const { app, sent } = await freshStores({
      remote_config: () =>
        fail
          ? Promise.reject({ kind: 'offline', message: 'offline' })
          : {
              updateRequired: false,
              minAppVersion: null,
              hostedAiPaused: false,
              announcement: null,
              guestNudgeAfter: 5,
            },
    });
    const load = () => app.RemoteConfigStore.get().loadRemoteConfig();
    await load();
    await load();
    expect(sent('remote_config')).toHaveLength(1);

    vi.advanceTimersByTime(3_600_000);
    fail = true;
    await load();
    expect(sent('remote_config')).toHaveLength(2);
    await load();
    expect(sent('remote_config')).toHaveLength(3);
    expect(app.ToastsStore.get().toasts).toEqual([]);
  });
});

describe('the sign-up nudge', () => {
  function storage() {
    const values = new Map<string, string>();
    return {
      getItem: (k: string) => values.get(k) ?? null,
      setItem: (k: string, v: string) => void values.set(k, v),
      removeItem: (k: string) => void values.delete(k),
    };
  }

  it.each([
    [2, [2, 6, 20]],
    [0, []],
  ])('with guestNudgeAfter %i nudges at answers %j', async (after, expected) => {
    vi.stubGlobal('localStorage', storage());
    const { app, api } = await freshStores({});
    app.seed({
      remoteConfig: {
        updateRequired: false,
        minAppVersion: null,
        hostedAiPaused: false,
        announcement: null,
        guestNudgeAfter: after,
      },
    });
    const remove = app.installGuestNudge();
    const nudgedAt: number[] = [];
    for (let answer = 1; answer <= 25; answer += 1) {
      const before = app.ToastsStore.get().toasts.length;
      api.fireUsed();
      if (app.ToastsStore.get().toasts.length > before) nudgedAt.push(answer);
    }
    remove();
    expect(nudgedAt).toEqual(expected);
    if (expected.length) {
      expect(app.ToastsStore.get().toasts[0]?.action?.label).toBe('Create account');
    }
  });

  it('counts nothing for a signed-in user', async () => {
    const local = storage();
    vi.stubGlobal('localStorage', local);
    const { app, api } = await freshStores({});
    app.seed({ account: { signedIn: true, account: null, offline: false } });
    const remove = app.installGuestNudge();
    api.fireUsed();
    remove();
    expect(local.getItem('guestAiAnswers')).toBeNull();
  });
});

describe('documents', () => {
  it('opens pending files only once onboarded, the last one of them', async () => {
    const settings = defaultSettings();
    const { app, sent } = await freshStores({
      take_pending_files: () => ['/a.pdf', '/b.pdf'],
      open_document: (args) => opened(String(args.path)),
      list_documents: () => [],
      list_folders: () => [],
    });
    app.seed({ settings });
    await app.DocumentsStore.get().openPendingFiles();
    expect(sent('take_pending_files')).toEqual([]);

    app.seed({ settings: { ...settings, learning: { ...settings.learning, onboarded: true } } });
    await app.DocumentsStore.get().openPendingFiles();
    expect(sent('open_document')).toEqual([{ path: '/b.pdf' }]);
    expect(app.state()).toMatchObject({ opening: false, showSidebar: false });
  });

  it('keeps only the newest of two overlapping openings', async () => {
    const first = deferred<OpenedDocument>();
    const { app } = await freshStores({
      reopen_document: (args) => (args.id === 'slow' ? first.promise : opened('fast')),
      list_documents: () => [],
      list_folders: () => [],
    });
    app.seed({ library: [] });
    const slow = app.DocumentsStore.get().openById('slow', 1);
    const fast = app.DocumentsStore.get().openById('fast', 1);
    await fast;
    expect(app.DocumentsStore.get().current?.document.id).toBe('fast');
    expect(app.DocumentsStore.get().opening).toBe(false);
    first.resolve(opened('slow'));
    await slow;
    expect(app.DocumentsStore.get().current?.document.id).toBe('fast');
  });

  it('starts a starter book at its first page unless it has stored progress', async () => {
    const pack: LanguagePack = {
      language: 'es',
      name: 'Spanish',
      variety: '',
      tagline: '',
      tips: [],
      books: [
        {
          id: 's1',
          level: 'beginner',
          title: 'El gato',
          titleEn: 'The cat',
          author: '',
          license: '',
          firstPage: 5,
          sha256: 'hash-starter',
          size: 0,
          documentId: null,
        },
      ],
    };
    const progress = {
      documentId: 'starter',
      pageNumber: 2,
      scrollFraction: 0,
      zoom: 1,
      viewMode: 'continuous',
      rotation: 0,
    };
    let withProgress = false;
    const { app, sent } = await freshStores({
      list_language_packs: () => ({ packs: [pack], offline: false }),
      reopen_document: () => {
        const o = opened('starter', withProgress ? progress : null);
        o.document.fileHash = 'hash-starter';
        return o;
      },
      list_documents: () => [],
      list_folders: () => [],
    });
    await app.DocumentsStore.get().openById('starter');
    expect(app.DocumentsStore.get().current?.startPage).toBe(5);
    expect(sent('list_language_packs')).toHaveLength(1);

    await app.DocumentsStore.get().closeDocument().catch(() => undefined);
    withProgress = true;
    await app.DocumentsStore.get().openById('starter');
    expect(app.DocumentsStore.get().current?.startPage).toBeUndefined();
  });

  it('does not wait longer than 1.5 s for the packs before opening', async () => {
    vi.useFakeTimers();
    const { app } = await freshStores({
      list_language_packs: () => new Promise(() => {}),
      reopen_document: () => opened('b'),
      list_documents: () => [],
      list_folders: () => [],
    });
    const opening = app.DocumentsStore.get().openById('b');
    await vi.advanceTimersByTimeAsync(1_499);
    expect(app.DocumentsStore.get().current).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await opening;
    expect(app.DocumentsStore.get().current?.document.id).toBe('b');
  });

  it('forgets the selected folder when a refresh no longer lists it', async () => {
    const folders = [{ id: 'f1', name: 'Poems', createdAt: '' }];
    const { app } = await freshStores({
      list_documents: () => [],
      list_folders: () => folders,
    });
    app.seed({ libraryFolder: 'f1' });
    await app.LibraryStore.get().refreshLibrary();
    expect(app.LibraryStore.get().libraryFolder).toBe('f1');
    folders.length = 0;
    await app.LibraryStore.get().refreshLibrary();
    expect(app.LibraryStore.get().libraryFolder).toBeNull();
  });

  it('sorts folders by name without regard to case or accents', async () => {
    const { app } = await freshStores({});
    const names = ['zebra', 'Éclair', 'apple', 'eclair b', 'Banana'];
    const sorted = app.sortFolders(names.map((name, i) => ({ id: String(i), name, createdAt: '' })));
    expect(sorted.map((f) => f.name)).toEqual(['apple', 'Banana', 'Éclair', 'eclair b', 'zebra']);
  });
});

describe('the starter-book flow', () => {
  const book = {
    id: 'st-1',
    level: 'beginner',
    title: 'Der Hund',
    titleEn: 'The dog',
    author: '',
    license: '',
    firstPage: 3,
    sha256: 'abc',
    size: 100,
    documentId: null,
  };
  const pack: LanguagePack = {
    language: 'de',
    name: 'German',
    variety: '',
    tagline: '',
    tips: [],
    books: [book],
  };

  async function withStarter(starter: string, handlers: Record<string, Handler>) {
    const settings = defaultSettings();
    settings.translation.targetSet = true;
    settings.learning.starter = starter;
    settings.learning.onboarded = true;
    const stores = await freshStores({ ...emptyLibrary(settings), ...handlers });
    await stores.app.AppStore.get().init();
    await flush(60);
    return stores;
  }

  const starterSaves = (sent: (cmd: string) => Record<string, unknown>[]) =>
    sent('save_settings').map((a) => (a.settings as Settings).learning.starter);

  it('keeps the starter when its download fails, so the next start tries again', async () => {
    const { app, sent } = await withStarter('st-1', {
      list_language_packs: () => ({ packs: [pack], offline: false }),
      download_starter_book: () =>
        Promise.reject({ kind: 'offline', message: 'The book didn’t download.' }),
    });
    expect(starterSaves(sent)).toEqual([]);
    expect(app.SettingsStore.get().settings?.learning.starter).toBe('st-1');
    expect(app.ToastsStore.get().toasts.map((t) => t.message)).toContain('The book didn’t download.');
  });

  it('clears an unknown starter when the packs are online, keeps it offline', async () => {
    const online = await withStarter('gone', {
      list_language_packs: () => ({ packs: [pack], offline: false }),
    });
    expect(starterSaves(online.sent)).toEqual(['']);

    const offline = await withStarter('gone', {
      list_language_packs: () => ({ packs: [], offline: true }),
    });
    expect(starterSaves(offline.sent)).toEqual([]);
  });

  it('downloads the starter, clears it and opens the book at its first page', async () => {
    const { app, sent } = await withStarter('st-1', {
      list_language_packs: () => ({ packs: [pack], offline: false }),
      download_starter_book: () => opened('new-doc').document,
      reopen_document: () => opened('new-doc'),
    });
    expect(sent('download_starter_book')).toEqual([
      { book: { id: 'st-1', language: 'de', title: 'Der Hund', sha256: 'abc' } },
    ]);
    expect(starterSaves(sent)).toEqual(['']);
    expect(app.DocumentsStore.get().current).toMatchObject({ document: { id: 'new-doc' }, startPage: 3 });
  });

  it('clears the starter without downloading when a document was open at start', async () => {
    const { sent } = await withStarter('st-1', {
      get_last_document: () => opened('last'),
      list_language_packs: () => ({ packs: [pack], offline: false }),
    });
    expect(starterSaves(sent)).toEqual(['']);
    expect(sent('download_starter_book')).toEqual([]);
  });
});

describe('account and updates', () => {
  const account = {
    id: 'a1',
    email: 'reader@example.org',
    plan: 'free',
    planName: null,
    voice: { available: false, maxRecordingSeconds: 0, live: false, liveMaxMinutes: 0 },
  };

  it('signs in: forgets the guest count, tells who, refreshes and checks for updates', async () => {
    const values = new Map([['guestAiAnswers', '4']]);
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => values.get(k) ?? null,
      setItem: (k: string, v: string) => void values.set(k, v),
      removeItem: (k: string) => void values.delete(k),
    });
    const { app, sent } = await freshStores({
      list_documents: () => [],
      list_folders: () => [],
      'plugin:updater|check': () => null,
    });
    app.seed({ signInOpen: true, accountError: 'offline' });
    await app.AccountStore.get().signedIn(account);
    expect(app.state()).toMatchObject({
      account: { signedIn: true, account, offline: false },
      accountError: null,
      signInOpen: false,
    });
    expect(values.has('guestAiAnswers')).toBe(false);
    expect(app.ToastsStore.get().toasts.map((t) => t.message)).toEqual([
      'Signed in as reader@example.org',
    ]);
    expect(sent('list_documents')).toHaveLength(1);
    expect(sent('plugin:updater|check')).toHaveLength(1);
  });

  it('keeps the account when signing out fails, and hands a failed deletion to its caller', async () => {
    const { app } = await freshStores({
      account_sign_out: () => Promise.reject({ kind: 'offline', message: 'offline now' }),
      account_delete: () => Promise.reject({ kind: 'offline', message: 'try later' }),
    });
    const signedIn = { signedIn: true, account, offline: false };
    app.seed({ account: signedIn, settingsOpen: true });
    await app.AccountStore.get().signOut();
    expect(app.AccountStore.get().account).toEqual(signedIn);
    await expect(app.AccountStore.get().deleteAccount()).rejects.toMatchObject({ message: 'try later' });
    expect(app.state()).toMatchObject({ account: signedIn, settingsOpen: true });
    expect(app.ToastsStore.get().toasts.map((t) => t.message)).toEqual(['offline now']);
  });

  it('offers an update with an action, and tells when installing it failed', async () => {
    const { app, sent } = await freshStores({
      'plugin:updater|check': () => ({
        rid: 7,
        currentVersion: APP_VERSION,
        version: '1.0.0',
        date: null,
        body: 'Notes',
        rawJson: {},
      }),
      'plugin:updater|download_and_install': () => Promise.reject('signature mismatch'),
    });
    await app.UpdatesStore.get().checkForUpdates();
    expect(app.UpdatesStore.get().update).toEqual({ version: '1.0.0', notes: 'Notes' });
    const offer = app.ToastsStore.get().toasts[0];
    expect([offer?.message, offer?.action?.label]).toEqual([
      'Version 1.0.0 is available.',
      'Install & restart',
    ]);
    await app.UpdatesStore.get().installUpdate();
    expect(sent('plugin:updater|download_and_install')).toEqual([{ rid: 7 }]);
    expect(app.UpdatesStore.get().updateState).toBe('idle');
    expect(app.ToastsStore.get().toasts.slice(1).map((t) => [t.message, t.tone])).toEqual([
      ["Downloading the update. The app restarts when it's ready.", 'info'],
      ["The update didn't install: signature mismatch", 'error'],
    ]);
  });

  it('logs a failed check, reports it as a failure only when asked, and sends "update now" to the web site', async () => {
    const { app, sent } = await freshStores({
      'plugin:updater|check': () => Promise.reject('Command plugin:updater|check not allowed by ACL'),
      'plugin:opener|open_url': () => null,
      client_log: () => null,
    });
    await app.UpdatesStore.get().checkForUpdates();
    expect(app.ToastsStore.get().toasts).toEqual([]);
    await app.UpdatesStore.get().checkForUpdates(true);
    expect(app.ToastsStore.get().toasts.map((t) => [t.message, t.tone])).toEqual([
      ["Couldn't check for updates: Command plugin:updater|check not allowed by ACL", 'error'],
    ]);
    expect(sent('client_log')[0]).toEqual({
      level: 'warn',
      message: 'update check failed: Command plugin:updater|check not allowed by ACL',
    });
    await app.UpdatesStore.get().updateNow();
    expect(sent('plugin:opener|open_url')).toEqual([{ url: 'https://zorvane.app' }]);
  });

  it('says a manual check that found nothing is up to date', async () => {
    const { app } = await freshStores({ 'plugin:updater|check': () => null });
    await app.UpdatesStore.get().checkForUpdates(true);
    expect(app.ToastsStore.get().toasts.map((t) => [t.message, t.tone])).toEqual([
      [`You're up to date (version ${APP_VERSION}).`, 'info'],
    ]);
  });

  it('merges an updated document into the current one and its library entry', async () => {
    const { app } = await freshStores({
      update_document_meta: (args) => ({
        ...opened('b1').document,
        ...(args.update as object),
      }),
    });
    app.seed({ current: opened('b1'), library: [doc('b1'), doc('b2')] });
    await app.DocumentsStore.get().updateDocument({ id: 'b1', pageCount: 321 });
    expect(app.DocumentsStore.get().current?.document.pageCount).toBe(321);
    expect(app.LibraryStore.get().library.map((e) => e.pageCount)).toEqual([321, 10]);
  });
});
