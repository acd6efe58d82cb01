// The live tutor: one spoken session at a time over the native relay, its transcripts, the
// reader's points, the options, and the microphone and playback that carry the voices.
//
// Invariants: every start and every stop takes a new session number, and events, failures and
// microphones that arrive for an older number are dropped; microphone audio goes out only while
// the session is live; "connecting" and "live" are the active statuses.

import { normalizeError, type ErrorRecord } from '../api/errors';
import { liveTutorSend, liveTutorStart, liveTutorStop } from '../api/tutor';
import { firstCodePoints } from '../text/code_points';
import type { PassageContext } from '../text/selection_context';
import { AccountStore } from './account';
import { createStore, useStore } from './create_store';
import { LayoutStore } from './layout';
import { readLocal, writeLocal } from './local_storage';
import { page_paragraph_texts, passage_for, sameDocument, translation_settings } from './passages';
import { ReaderStore } from './reader_store';
import { SettingsStore } from './settings';
import { webAudio, type TutorAudio, type TutorMicrophone, type TutorPlayer } from './tutor_audio';
import {
  describeChanges,
  normalizeOptions,
  parseOptions,
  teachingDiffers,
  teachingPrefs,
  type TutorOptions,
} from './tutor_options';

export type TutorStatus = 'idle' | 'connecting' | 'live' | 'ended';
export type TutorRole = 'reader' | 'tutor' | 'pointed' | 'changed';
export type PointKind = 'word' | 'passage';

export interface TutorTopic {
  subject: string;
  page: number;
  context: PassageContext;
  sourceLanguage: string | null;
  targetLanguage: string;
}

export interface TutorMessage {
  id: number;
  role: TutorRole;
  text: string;
  page?: number;
}

export interface TutorState {
  topic: TutorTopic | null;
  status: TutorStatus;
  messages: TutorMessage[];
  speaking: boolean;
  level: number;
  muted: boolean;
  endsAt: number | null;
  notice: string | null;
  error: ErrorRecord | null;
  following: boolean;
  options: TutorOptions;
  restartNeeded: boolean;

  start(topic: TutorTopic): void;
  point(topic: TutorTopic, kind: PointKind): void;
  send(text: string): void;
  setMuted(muted: boolean): void;
  setFollowing(following: boolean): void;
  setOptions(partial: Partial<TutorOptions>): void;
  restart(): void;
  stop(): void;
  end(): void;
}

export const FOLLOW_KEY = 'tutor.liveFollow';
export const OPTIONS_KEY = 'tutor.liveOptions';
export const TUNE_DELAY_MS = 700;
const PAGE_TEXT_LIMIT = 6_000;

export const NOTICES = {
  blocked:
    "The microphone is blocked. Allow Zorvane to use it in your system's privacy settings, or type instead.",
  ending: 'The session is about to end. Start another to keep talking.',
  ended: 'The session ended.',
  playbackBlocked: 'Click anywhere in the app to hear the tutor.',
} as const;

export function isActive(status: TutorStatus): boolean {
  return status === 'connecting' || status === 'live';
}

let audio: TutorAudio = webAudio;

/** Replaces the sound hardware (tests). */
export function provideTutorAudio(next: TutorAudio): void {
  audio = next;
}

function microphoneNotice(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') return NOTICES.blocked;
  const message = error instanceof Error ? error.message : String(error);
  return `The microphone couldn't start: ${message}. You can type instead.`;
}

export const TutorStore = createStore<TutorState>((set, get) => {
  let session = 0;
  let counter = 0;
  const open: Record<'reader' | 'tutor', number | null> = { reader: null, tutor: null };
  let queued: { topic: TutorTopic; kind: PointKind }[] = [];
  let startOptions: TutorOptions | null = null;
  let sentOptions: TutorOptions | null = null;
  let tuneTimer: ReturnType<typeof setTimeout> | null = null;
  let merging: { id: number; before: TutorOptions } | null = null;
  let microphone: TutorMicrophone | null = null;
  let playerInstance: TutorPlayer | null = null;

  const player = () =>
    (playerInstance ??= audio.createPlayer(
      (playing) => set({ speaking: playing }),
      () => set({ notice: NOTICES.playbackBlocked }),
    ));
  const clearPlayback = () => playerInstance?.clear();

  const send = (message: unknown) => void liveTutorSend(message).catch(() => undefined);

  const closeBoth = () => {
    open.reader = null;
    open.tutor = null;
  };

  const closeMicrophone = () => {
    microphone?.close();
    microphone = null;
    set({ level: 0 });
  };

  const cancelTune = () => {
    if (tuneTimer !== null) clearTimeout(tuneTimer);
    tuneTimer = null;
  };

  const append = (message: Omit<TutorMessage, 'id'>): number => {
    const id = ++counter;
    set((s) => ({ messages: [...s.messages, { id, ...message }] }));
    return id;
  };

  const appendPiece = (role: 'reader' | 'tutor', piece: unknown) => {
    if (typeof piece !== 'string' || piece === '') return;
    const id = open[role];
    if (id !== null && get().messages.some((m) => m.id === id)) {
      set((s) => ({ messages: s.messages.map((m) => (m.id === id ? { ...m, text: m.text + piece } : m)) }));
      return;
    }
    open[role] = append({ role, text: piece.trimStart() });
  };

  const look = (topic: TutorTopic, kind: PointKind) => {
    clearPlayback();
    closeBoth();
    append({ role: 'pointed', text: topic.subject, page: topic.page });
    send({ type: 'look', kind, page: topic.page, context: topic.context });
  };

  const tune = () => {
    cancelTune();
    const { status, options } = get();
    if (status !== 'live' || !sentOptions || !teachingDiffers(options, sentOptions)) return;
    sentOptions = options;
    clearPlayback();
    closeBoth();
    merging = null;
    send({ type: 'tune', prefs: teachingPrefs(options) });
  };

  const noteChange = (before: TutorOptions, after: TutorOptions) => {
    const messages = get().messages;
    const last = messages[messages.length - 1];
    if (merging && last?.id === merging.id) {
      const text = describeChanges(merging.before, after);
      const id = merging.id;
      if (text === '') {
        merging = null;
        set((s) => ({ messages: s.messages.filter((m) => m.id !== id) }));
      } else {
        set((s) => ({ messages: s.messages.map((m) => (m.id === id ? { ...m, text } : m)) }));
      }
      return;
    }
    const text = describeChanges(before, after);
    if (text === '') return;
    merging = { id: append({ role: 'changed', text }), before };
  };

  const ended = (notice: string | null, error: ErrorRecord | null) => {
    closeMicrophone();
    set({ status: 'ended', endsAt: null, error, notice });
  };

  const onEvent = (number: number) => (event: unknown) => {
    if (number !== session || event === null || typeof event !== 'object') return;
    const e = event as Record<string, unknown>;
    switch (e.type) {
      case 'ready': {
        const minutes = typeof e.maxMinutes === 'number' ? e.maxMinutes : null;
        set({
          status: 'live',
          endsAt: minutes === null ? null : Date.now() + minutes * 60_000,
          notice: null,
        });
        tune();
        const points = queued;
        queued = [];
        for (const { topic, kind } of points) look(topic, kind);
        break;
      }
      case 'audio':
        if (typeof e.data === 'string') player().add(e.data, e.mimeType);
        break;
      case 'heard':
        open.tutor = null;
        appendPiece('reader', e.text);
        break;
      case 'said':
        open.reader = null;
        appendPiece('tutor', e.text);
        break;
      case 'interrupted':
        clearPlayback();
        open.tutor = null;
        break;
      case 'turnComplete':
        closeBoth();
        break;
      case 'ending':
        set({ notice: NOTICES.ending });
        break;
      case 'ended': {
        const message = typeof e.message === 'string' ? e.message : '';
        ended(e.reason === 'stopped' ? null : message || NOTICES.ended, null);
        break;
      }
    }
  };

  const startMicrophone = (number: number) => {
    audio
      .startMicrophone(
        (chunk) => {
          if (number === session && get().status === 'live') send({ type: 'audio', data: chunk });
        },
        (level) => {
          if (number === session && get().level !== level) set({ level });
        },
      )
      .then(
        (mic) => {
          // A session that already ended (a failed start, say) must not keep the microphone on.
          if (number !== session || !isActive(get().status)) {
            mic.close();
            return;
          }
          microphone = mic;
          if (get().muted) mic.setMuted(true);
        },
        (error: unknown) => {
          if (number === session) set({ notice: microphoneNotice(error) });
        },
      );
  };

  const stop = () => {
    if (isActive(get().status)) void liveTutorStop().catch(() => undefined);
    session++;
    queued = [];
    cancelTune();
    startOptions = null;
    sentOptions = null;
    closeMicrophone();
    clearPlayback();
    set((s) => ({
      status: s.status === 'idle' ? 'idle' : 'ended',
      endsAt: null,
      speaking: false,
      restartNeeded: false,
    }));
  };

  const start = (topic: TutorTopic) => {
    stop();
    const number = ++session;
    closeBoth();
    queued = [];
    merging = null;
    const { options } = get();
    startOptions = options;
    sentOptions = options;
    set({
      topic,
      status: 'connecting',
      messages: [],
      muted: false,
      notice: null,
      error: null,
      endsAt: null,
      restartNeeded: false,
    });
    LayoutStore.get().showPanelTab('tutor');
    audio.unlock();
    startMicrophone(number);
    liveTutorStart(
      {
        sourceLanguage: topic.sourceLanguage,
        targetLanguage: topic.targetLanguage,
        context: topic.context,
        prefs: teachingPrefs(options),
        voice: options.voice,
        patience: options.patience,
      },
      onEvent(number),
    ).catch((error: unknown) => {
      if (number === session) ended(null, normalizeError(error));
    });
  };

  return {
    topic: null,
    status: 'idle',
    messages: [],
    speaking: false,
    level: 0,
    muted: false,
    endsAt: null,
    notice: null,
    error: null,
    following: readLocal(FOLLOW_KEY) !== 'off',
    options: parseOptions(readLocal(OPTIONS_KEY)),
    restartNeeded: false,

    start,

    point(topic, kind) {
      if (topic.subject.trim() === '') return;
      const { status } = get();
      if (status === 'live') look(topic, kind);
      else if (status === 'connecting') queued.push({ topic, kind });
      else start(topic);
    },

    send(text) {
      const trimmed = text.trim();
      if (trimmed === '' || get().status !== 'live') return;
      clearPlayback();
      closeBoth();
      append({ role: 'reader', text: trimmed });
      send({ type: 'text', text: trimmed });
    },

    setMuted(muted) {
      microphone?.setMuted(muted);
      set({ muted });
    },

    setFollowing(following) {
      writeLocal(FOLLOW_KEY, following ? 'on' : 'off');
      set({ following });
    },

    setOptions(partial) {
      const before = get().options;
      const options = normalizeOptions({ ...before, ...partial });
      writeLocal(OPTIONS_KEY, JSON.stringify(options));
      set({ options });
      if (!isActive(get().status)) return;
      if (startOptions) {
        set({
          restartNeeded: options.voice !== startOptions.voice || options.patience !== startOptions.patience,
        });
      }
      if (teachingDiffers(before, options)) {
        noteChange(before, options);
        cancelTune();
        tuneTimer = setTimeout(tune, TUNE_DELAY_MS);
      }
    },

    restart() {
      const { topic } = get();
      if (topic) start(topic);
    },

    stop,

    end() {
      stop();
      closeBoth();
      merging = null;
      set({ topic: null, status: 'idle', messages: [], notice: null, error: null });
    },
  };
});

/** The own-key mode is off and the signed-in account has live voice access. */
export function tutor_available(): boolean {
  const ownKey = SettingsStore.get().settings?.ai.useOwnKey === true;
  const account = AccountStore.get().account;
  return !ownKey && account.signedIn && account.account?.voice?.live === true;
}

/** `tutor_available` for a view, following the settings and the account. */
export function useTutorAvailable(): boolean {
  const ownKey = useStore(SettingsStore, (s) => s.settings?.ai.useOwnKey === true);
  const live = useStore(
    AccountStore,
    (s) => s.account.signedIn && s.account.account?.voice?.live === true,
  );
  return !ownKey && live;
}

/** Starts a session about the current page ("Turn on the tutor"). */
export async function startTutorOnPage(): Promise<void> {
  audio.unlock();
  const reader = ReaderStore.get();
  if (reader.documentId === null) return;
  const page = reader.page;
  const stillOpen = sameDocument();
  let text = (await page_paragraph_texts(page)).join('\n\n');
  if (!stillOpen()) return;
  if (text.length > PAGE_TEXT_LIMIT) {
    const cut = firstCodePoints(text, PAGE_TEXT_LIMIT);
    if (cut !== text) text = `${cut}…`;
  }
  TutorStore.get().start({
    subject: '',
    page,
    context: { selected: '', paragraph: text === '' ? null : text, before: null, after: null },
    sourceLanguage: ReaderStore.get().sourceLanguage,
    targetLanguage: SettingsStore.get().settings?.translation.targetLanguage || 'en',
  });
}

/** Points the tutor at a word or passage of a page, starting a session when none runs. */
export async function pointTutor(text: string, page: number): Promise<void> {
  audio.unlock();
  const kind: PointKind = /\s/.test(text.trim()) ? 'passage' : 'word';
  const stillOpen = sameDocument();
  const context = await passage_for(page, text);
  if (!stillOpen()) return;
  const { source, target } = translation_settings();
  TutorStore.get().point(
    { subject: text, page, context, sourceLanguage: source, targetLanguage: target },
    kind,
  );
}

function clearReaderSelection(): void {
  globalThis.getSelection?.()?.removeAllRanges();
  ReaderStore.get().set({ selection: null });
}

/** "Talk" on the selection toolbar and "Talk about it" on the word card. */
export function talkAboutSelection(text?: string, page?: number): void {
  audio.unlock();
  const selection = ReaderStore.get().selection;
  const target = text !== undefined && page !== undefined ? { text, page } : selection;
  if (!target || ReaderStore.get().documentId === null) return;
  clearReaderSelection();
  void pointTutor(target.text, target.page);
}

/** Hands a text the reader picked to the tutor when it follows the reader; true when it did. */
export function divertToTutor(text: string, page: number): boolean {
  const tutor = TutorStore.get();
  if (text.trim() === '' || !tutor.topic || !isActive(tutor.status) || !tutor.following) return false;
  ReaderStore.get().set({ word: null, popover: null });
  void pointTutor(text, page);
  return true;
}

/** True while clicks and selections in the book go to the tutor. */
export function tutorFollowsReader(): boolean {
  const tutor = TutorStore.get();
  return tutor.following && isActive(tutor.status);
}

/** While following, new words and selections in the reader go to the tutor; returns the remover. */
export function followReader(): () => void {
  return ReaderStore.subscribe((reader, previous) => {
    if (!tutorFollowsReader()) return;
    if (reader.word && reader.word !== previous.word) {
      const { word, page } = reader.word;
      ReaderStore.get().set({ word: null });
      void pointTutor(word, page);
    } else if (reader.selection && reader.selection !== previous.selection) {
      const { text, page } = reader.selection;
      ReaderStore.get().set({ selection: null });
      void pointTutor(text, page);
    }
  });
}

/**
 * Ties the tutor to the open book while the tutor bar exists: it follows the reader, and the
 * session ends when the open document changes and when the bar goes. Returns the remover.
 */
export function attachTutorToReader(): () => void {
  const unfollow = followReader();
  const unwatch = ReaderStore.subscribe((reader, previous) => {
    if (reader.documentId !== previous.documentId) TutorStore.get().end();
  });
  return () => {
    unfollow();
    unwatch();
    TutorStore.get().end();
  };
}
