import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, deferred, fakePdf, flush, freshStores, memoryStorage, type Handler } from './testing';
import type { TutorAudio, TutorMicrophone } from './tutor_audio';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const PAGE = 'Der Hund läuft schnell durch den Park.';

// Sound hardware the test drives: microphones it grants or refuses, a player that records.
function fakeAudio() {
  const mics: {
    chunk: (data: string) => void;
    level: (level: number) => void;
    grant: () => void;
    fail: (error: unknown) => void;
    closed: boolean;
    muted: boolean[];
  }[] = [];
  const played: { data: string; mimeType: unknown }[] = [];
  let clears = 0;
  let playing: (on: boolean) => void = () => undefined;
  let blocked: () => void = () => undefined;
  const audio: TutorAudio = {
    unlock: () => undefined,
    createPlayer(onChange, onBlocked) {
      playing = onChange;
      blocked = onBlocked;
      return { add: (data, mimeType) => void played.push({ data, mimeType }), clear: () => void clears++ };
    },
    startMicrophone(onChunk, onLevel) {
      const answer = deferred<TutorMicrophone>();
      const mic = {
        chunk: onChunk,
        level: onLevel,
        closed: false,
        muted: [] as boolean[],
        grant: () =>
          answer.resolve({
            setMuted: (m) => void mic.muted.push(m),
            close: () => void (mic.closed = true),
          }),
        fail: (error: unknown) => answer.reject(error),
      };
      mics.push(mic);
      return answer.promise;
    },
  };
  return { audio, mics, played, clears: () => clears, playing: (on: boolean) => playing(on), blocked: () => blocked() };
}

interface Session {
  start: Record<string, unknown>;
  emit: (event: unknown) => void;
  fail: (error: unknown) => void;
}

async function setup(handlers: Record<string, Handler> = {}) {
  const sessions: Session[] = [];
  const env = await freshStores({
    live_tutor: (args, call) => {
      const end = deferred();
      sessions.push({
        start: args.start as Record<string, unknown>,
        emit: (event) => call.channels.onEvent?.(event),
        fail: (error) => end.reject(error),
      });
      return end.promise;
    },
    live_tutor_send: () => null,
    live_tutor_stop: () => null,
    ...handlers,
  });
  const tutor = await import('./tutor');
  const { ReaderStore } = await import('./reader_store');
  const { LayoutStore } = await import('./layout');
  const sound = fakeAudio();
  tutor.provideTutorAudio(sound.audio);
  env.app.seed({ settings: defaultSettings() });
  ReaderStore.get().reset({
    documentId: 'doc-1',
    pdf: fakePdf([[PAGE]]) as never,
    numPages: 1,
    page: 1,
    sourceLanguage: 'de',
  });
  const store = tutor.TutorStore;
  const messages = () => env.sent('live_tutor_send').map((a) => a.message as Record<string, unknown>);
  const types = () => messages().map((m) => m.type);
  const topic = (subject = 'Hund', page = 1) => ({
    subject,
    page,
    context: { selected: subject, paragraph: PAGE, before: null, after: null },
    sourceLanguage: 'de',
    targetLanguage: 'en',
  });
  /** Starts a session and lets it reach live. */
  const live = async (minutes = 10) => {
    store.get().start(topic());
    await flush();
    sessions.at(-1)!.emit({ type: 'ready', maxMinutes: minutes });
  };
  return { ...env, tutor, store, ReaderStore, LayoutStore, sound, sessions, messages, types, topic, live };
}

describe('tutor session lifecycle', () => {
  it('starts with the topic, the options and the panel on the tutor tab, and goes live at ready', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(1_000_000);
    const t = await setup();
    t.LayoutStore.set({ showPanel: false, panelTab: 'notes', focusMode: true });
    t.store.get().start(t.topic());
    await flush();
    expect(t.store.get().status).toBe('connecting');
    expect(t.LayoutStore.get()).toMatchObject({ showPanel: true, panelTab: 'tutor', focusMode: false });
    expect(t.sessions[0]!.start).toEqual({
      sourceLanguage: 'de',
      targetLanguage: 'en',
      context: { selected: 'Hund', paragraph: PAGE, before: null, after: null },
      prefs: { focus: 'balanced', mix: 'mine', corrections: 'important', pace: 'natural', lead: 'reader' },
      voice: null,
      patience: 'normal',
    });

    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 10 });
    expect(t.store.get()).toMatchObject({ status: 'live', endsAt: 1_000_000 + 600_000 });
  });

  it('sends microphone audio only while live', async () => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.sound.mics[0]!.grant();
    await flush();
    t.sound.mics[0]!.chunk('early');
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    t.sound.mics[0]!.chunk('AAAA');
    t.sound.mics[0]!.level(0.5);
    await flush();
    expect(t.messages()).toEqual([{ type: 'audio', data: 'AAAA' }]);
    expect(t.store.get().level).toBe(0.5);
  });

  it('assembles transcripts and plays audio from the server', async () => {
    const t = await setup();
    await t.live();
    const s = t.sessions[0]!;
    s.emit({ type: 'heard', text: '  Was ' });
    s.emit({ type: 'heard', text: 'heißt das?' });
    s.emit({ type: 'heard', text: '' });
    s.emit({ type: 'said', text: ' Es heißt ' });
    s.emit({ type: 'said', text: '*dog*.' });
    s.emit({ type: 'heard', text: 'Danke' });
    s.emit({ type: 'turnComplete' });
    s.emit({ type: 'heard', text: 'Noch' });
    s.emit({ type: 'something-new', text: 'ignored' });
    s.emit({ type: 'audio', data: 'AQI=', mimeType: 'audio/pcm;rate=24000' });
    s.emit({ type: 'interrupted' });
    s.emit({ type: 'said', text: 'Neu' });
    expect(t.store.get().messages.map((m) => [m.role, m.text])).toEqual([
      ['reader', 'Was heißt das?'],
      ['tutor', 'Es heißt *dog*.'],
      ['reader', 'Danke'],
      ['reader', 'Noch'],
      ['tutor', 'Neu'],
    ]);
    expect(t.sound.played).toEqual([{ data: 'AQI=', mimeType: 'audio/pcm;rate=24000' }]);
    expect(t.sound.clears()).toBe(1);
    t.sound.playing(true);
    expect(t.store.get().speaking).toBe(true);
    t.sound.blocked();
    expect(t.store.get().notice).toBe('Click anywhere in the app to hear the tutor.');
  });

  it.each([
    ['stopped', 'bye', null],
    ['dropped', '', 'The session ended.'],
    ['time_up', 'Your time is up.', 'Your time is up.'],
  ])('ends on an ended event with reason %s', async (reason, message, notice) => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.sound.mics[0]!.grant();
    await flush();
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    t.sessions[0]!.emit({ type: 'ended', reason, message });
    expect(t.store.get()).toMatchObject({ status: 'ended', endsAt: null, error: null, notice, level: 0 });
    expect(t.sound.mics[0]!.closed).toBe(true);
    expect(t.native.calls.some((c) => c.cmd === 'live_tutor_stop')).toBe(false);
  });

  it('stop ends the session, ignores its later events and keeps the conversation', async () => {
    const t = await setup();
    await t.live();
    t.sessions[0]!.emit({ type: 'said', text: 'Hallo' });
    t.store.get().stop();
    t.sessions[0]!.emit({ type: 'said', text: ' late' });
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    expect(t.store.get()).toMatchObject({ status: 'ended', endsAt: null, speaking: false });
    expect(t.store.get().messages.map((m) => m.text)).toEqual(['Hallo']);
    expect(t.sent('live_tutor_stop')).toHaveLength(1);

    t.store.get().stop();
    expect(t.sent('live_tutor_stop')).toHaveLength(1);

    t.store.get().end();
    expect(t.store.get()).toMatchObject({ topic: null, status: 'idle', messages: [], notice: null, error: null });
  });

  it('a restart stops the running session first and ignores the old one', async () => {
    const t = await setup();
    await t.live();
    t.store.get().restart();
    await flush();
    expect(t.sent('live_tutor_stop')).toHaveLength(1);
    expect(t.sessions).toHaveLength(2);
    t.sessions[0]!.emit({ type: 'ended', reason: 'dropped', message: '' });
    t.sessions[0]!.fail({ kind: 'offline', message: 'old', retryable: true });
    await flush();
    expect(t.store.get()).toMatchObject({ status: 'connecting', notice: null, error: null });
  });

  it.each([
    [{ kind: 'voice_quota_exceeded', message: 'No minutes left.', retryable: false }, 'voice_quota_exceeded'],
    ['Command live_tutor not allowed', 'internal'],
  ])('a failed start ends the session with its error (%#)', async (rejection, kind) => {
    const t = await setup();
    t.store.get().start(t.topic());
    await flush();
    t.sessions[0]!.fail(rejection);
    await flush();
    expect(t.store.get()).toMatchObject({ status: 'ended', notice: null });
    expect(t.store.get().error?.kind).toBe(kind);
    // A microphone that only starts afterwards is not kept on.
    t.sound.mics[0]!.grant();
    await flush();
    expect(t.sound.mics[0]!.closed).toBe(true);
  });
});

describe('tutor microphone', () => {
  it.each([
    [Object.assign(new Error('denied'), { name: 'NotAllowedError' })],
    [Object.assign(new Error('insecure'), { name: 'SecurityError' })],
  ])('a refused microphone gives the blocked notice, cleared by ready', async (error) => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.sound.mics[0]!.fail(error);
    await flush();
    expect(t.store.get().notice).toBe(
      "The microphone is blocked. Allow Zorvane to use it in your system's privacy settings, or type instead.",
    );
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    expect(t.store.get()).toMatchObject({ status: 'live', notice: null });
  });

  it('any other failure names the error; typing still works', async () => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.sound.mics[0]!.fail(new Error('Device busy'));
    await flush();
    expect(t.store.get().notice).toBe("The microphone couldn't start: Device busy. You can type instead.");
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    t.store.get().send('  Hallo  ');
    expect(t.messages()).toEqual([{ type: 'text', text: 'Hallo' }]);
  });

  it('a microphone granted after the session changed is closed at once; mute carries over', async () => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.store.get().start(t.topic('Park'));
    t.store.get().setMuted(true);
    t.sound.mics[0]!.grant();
    t.sound.mics[1]!.grant();
    await flush();
    expect(t.sound.mics[0]!.closed).toBe(true);
    expect(t.sound.mics[1]!).toMatchObject({ closed: false, muted: [true] });
    t.store.get().setMuted(false);
    expect(t.sound.mics[1]!.muted).toEqual([true, false]);
  });
});

describe('tutor points and typing', () => {
  it('a point while connecting waits for ready and goes out after the pending tune', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = await setup();
    t.store.get().start(t.topic());
    await flush();
    t.store.get().point(t.topic('Park', 2), 'word');
    t.store.get().setOptions({ pace: 'slow' });
    expect(t.messages()).toEqual([]);
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    expect(t.types()).toEqual(['tune', 'look']);
    expect(t.messages()[1]).toEqual({
      type: 'look',
      kind: 'word',
      page: 2,
      context: { selected: 'Park', paragraph: PAGE, before: null, after: null },
    });
    vi.advanceTimersByTime(1_000);
    expect(t.types()).toEqual(['tune', 'look']);
  });

  it('a point while live looks at once; when idle it starts a session about it', async () => {
    const t = await setup();
    t.store.get().point(t.topic('   '), 'word');
    expect(t.sessions).toHaveLength(0);
    t.store.get().point(t.topic('Hund'), 'word');
    await flush();
    expect(t.sessions).toHaveLength(1);
    expect(t.store.get().topic?.subject).toBe('Hund');
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    t.sessions[0]!.emit({ type: 'said', text: 'Ein Hund' });
    t.sessions[0]!.emit({ type: 'audio', data: 'AQI=' });
    t.store.get().point(t.topic('läuft schnell', 3), 'passage');
    t.sessions[0]!.emit({ type: 'said', text: 'Laufen' });
    expect(t.store.get().messages.map((m) => [m.role, m.text, m.page])).toEqual([
      ['tutor', 'Ein Hund', undefined],
      ['pointed', 'läuft schnell', 3],
      ['tutor', 'Laufen', undefined],
    ]);
    expect(t.types()).toEqual(['look']);
    expect(t.sound.clears()).toBe(1);
  });

  it('typing is ignored unless live and not blank', async () => {
    const t = await setup();
    t.store.get().start(t.topic());
    t.store.get().send('Hallo');
    t.sessions[0]!.emit({ type: 'ready', maxMinutes: 5 });
    t.store.get().send('   ');
    t.store.get().send(' Wie bitte? ');
    t.sessions[0]!.emit({ type: 'heard', text: 'more' });
    expect(t.messages()).toEqual([{ type: 'text', text: 'Wie bitte?' }]);
    expect(t.store.get().messages.map((m) => [m.role, m.text])).toEqual([
      ['reader', 'Wie bitte?'],
      ['reader', 'more'],
    ]);
  });
});

describe('tutor options', () => {
  it('reads stored options, keeping valid values and defaulting the rest', async () => {
    const storage = memoryStorage();
    storage.setItem('tutor.liveOptions', JSON.stringify({ focus: 'grammar', pace: 'fast', voice: 'Kore', patience: 7 }));
    storage.setItem('tutor.liveFollow', 'off');
    vi.stubGlobal('localStorage', storage);
    const t = await setup();
    expect(t.store.get().options).toEqual({
      focus: 'grammar',
      mix: 'mine',
      corrections: 'important',
      pace: 'natural',
      lead: 'reader',
      voice: 'Kore',
      patience: 'normal',
    });
    expect(t.store.get().following).toBe(false);
    t.store.get().setFollowing(true);
    t.store.get().setOptions({ lead: 'quiz' });
    expect(storage.getItem('tutor.liveFollow')).toBe('on');
    expect(JSON.parse(storage.getItem('tutor.liveOptions')!)).toMatchObject({ focus: 'grammar', lead: 'quiz', voice: 'Kore' });
  });

  it('unreadable stored options give the defaults', async () => {
    const storage = memoryStorage();
    storage.setItem('tutor.liveOptions', '{not json');
    vi.stubGlobal('localStorage', storage);
    const t = await setup();
    expect(t.store.get().options.focus).toBe('balanced');
    expect(t.store.get().following).toBe(true);
  });

  it('a teaching change during a session notes it, merges further changes and tunes after a pause', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = await setup();
    await t.live();
    t.store.get().setOptions({ pace: 'slow' });
    t.store.get().setOptions({ focus: 'grammar' });
    expect(t.store.get().messages.map((m) => [m.role, m.text])).toEqual([
      ['changed', 'Focus: Grammar · Pace: Slow and clear'],
    ]);
    vi.advanceTimersByTime(699);
    expect(t.messages()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(t.messages()).toEqual([
      { type: 'tune', prefs: { focus: 'grammar', mix: 'mine', corrections: 'important', pace: 'slow', lead: 'reader' } },
    ]);
    // Merging ended with the tune: the next change is a message of its own.
    t.store.get().setOptions({ pace: 'natural' });
    expect(t.store.get().messages.map((m) => m.text)).toEqual([
      'Focus: Grammar · Pace: Slow and clear',
      'Pace: Natural',
    ]);
  });

  it('changing a value and back leaves no note and sends no tune', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = await setup();
    await t.live();
    t.store.get().setOptions({ pace: 'slow' });
    t.store.get().setOptions({ pace: 'natural' });
    vi.advanceTimersByTime(1_000);
    expect(t.store.get().messages).toEqual([]);
    expect(t.messages()).toEqual([]);
  });

  it('voice and pauses need a restart and send nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = await setup();
    await t.live();
    t.store.get().setOptions({ voice: 'Puck' });
    expect(t.store.get().restartNeeded).toBe(true);
    t.store.get().setOptions({ voice: null });
    expect(t.store.get().restartNeeded).toBe(false);
    t.store.get().setOptions({ patience: 'patient' });
    vi.advanceTimersByTime(1_000);
    expect(t.messages()).toEqual([]);
    expect(t.store.get().messages).toEqual([]);
    t.store.get().restart();
    await flush();
    expect(t.sessions[1]!.start).toMatchObject({ patience: 'patient', voice: null });
    expect(t.store.get().restartNeeded).toBe(false);
  });
});

describe('tutor and the reader', () => {
  it.each([
    ['no voice access', false, false, true, false],
    ['own-key mode', true, true, true, false],
    ['signed out', false, true, false, false],
    ['live voice access', false, true, true, true],
  ])('availability: %s', async (_name, ownKey, live, signedIn, expected) => {
    const t = await setup();
    const settings = defaultSettings();
    settings.ai.useOwnKey = ownKey;
    const voice = { available: true, maxRecordingSeconds: 60, live, liveMaxMinutes: 10 };
    t.app.seed({
      settings,
      account: {
        signedIn,
        account: signedIn ? { id: 'a', email: 'r@example.org', plan: 'free', planName: null, voice } : null,
        offline: false,
      },
    });
    expect(t.tutor.tutor_available()).toBe(expected);
  });

  it('starts on the page with its text, cut to 6,000 characters', async () => {
    const t = await setup();
    const long = 'Wort '.repeat(1_300).trim();
    t.ReaderStore.get().reset({ documentId: 'doc-1', pdf: fakePdf([[long]]) as never, numPages: 1, page: 1, sourceLanguage: 'de' });
    await t.tutor.startTutorOnPage();
    const start = t.sessions[0]!.start as { context: { paragraph: string; selected: string } };
    expect(start.context.selected).toBe('');
    expect([...start.context.paragraph]).toHaveLength(6_001);
    expect(start.context.paragraph.endsWith('…')).toBe(true);
    expect(t.store.get().topic).toMatchObject({ subject: '', page: 1, sourceLanguage: 'de', targetLanguage: 'en' });
  });

  it('starts on an empty page with no paragraph', async () => {
    const t = await setup();
    t.ReaderStore.get().reset({ documentId: 'doc-1', pdf: fakePdf([[]]) as never, numPages: 1, page: 1 });
    await t.tutor.startTutorOnPage();
    expect((t.sessions[0]!.start as { context: { paragraph: unknown } }).context.paragraph).toBeNull();
  });

  it('talking about a selection points the tutor at it with its passage', async () => {
    const t = await setup();
    t.ReaderStore.get().set({ selection: { text: 'läuft schnell', page: 1, rect: { top: 0, left: 0, bottom: 1, right: 1 } } });
    t.tutor.talkAboutSelection();
    await flush();
    expect(t.ReaderStore.get().selection).toBeNull();
    expect(t.store.get().topic).toMatchObject({ subject: 'läuft schnell', page: 1 });
    expect((t.sessions[0]!.start as { context: { paragraph: string } }).context.paragraph).toBe(PAGE);
  });

  it.each([
    ['blank text', '  ', true, true, false],
    ['no session', 'Hund', false, true, false],
    ['following off', 'Hund', true, false, false],
    ['following a live session', 'Hund', true, true, true],
  ])('divert to the tutor: %s', async (_name, text, session, following, expected) => {
    const t = await setup();
    if (session) await t.live();
    t.store.get().setFollowing(following);
    t.ReaderStore.get().set({ popover: { id: 1 } as never });
    expect(t.tutor.divertToTutor(text, 1)).toBe(expected);
    await flush();
    expect(t.ReaderStore.get().popover === null).toBe(expected);
    expect(t.types()).toEqual(expected ? ['look'] : []);
  });

  it('while attached, clicked words go to the tutor and a new book ends the session', async () => {
    const t = await setup();
    const detach = t.tutor.attachTutorToReader();
    const word = { word: 'Hund', sentence: PAGE, page: 1, rect: { top: 0, left: 0, bottom: 1, right: 1 } };
    t.ReaderStore.get().set({ word });
    expect(t.ReaderStore.get().word).toBe(word);

    await t.live();
    t.ReaderStore.get().set({ word: { ...word } });
    await flush();
    expect(t.ReaderStore.get().word).toBeNull();
    expect(t.messages()).toEqual([
      { type: 'look', kind: 'word', page: 1, context: expect.objectContaining({ selected: 'Hund' }) },
    ]);

    t.ReaderStore.get().reset({ documentId: 'doc-2' });
    expect(t.store.get()).toMatchObject({ topic: null, status: 'idle', messages: [] });
    expect(t.sent('live_tutor_stop')).toHaveLength(1);

    await t.live();
    detach();
    expect(t.store.get().status).toBe('idle');
    t.ReaderStore.get().set({ word });
    expect(t.ReaderStore.get().word).toBe(word);
  });
});
