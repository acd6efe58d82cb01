/// <reference types="node" />
// The live tutor in the built front end with Chromium's fake microphone: turning it on from the
// tutor tab, the microphone's 16 kHz PCM16 chunks reaching the native side once the session is
// live, the tutor's voice and words coming back, and the bar carrying the session on another tab.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { HOLD, type NativeCall } from './fake_native';
import { buildPdf, prose } from './reader_pdfs';
import { signedIn } from './records';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from './reader_session';
import { settled } from './session';

beforeAll(startReaderServer);
afterAll(stopReaderServer);
afterEach(closeReaders);

const LINES = ['Every morning the baker opened the small shop by the river.'];

const FAKE_MICROPHONE = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

// Adds up the seconds of sound the page's microphone processors have taken in.
const COUNT_CAPTURE = `{
  window.__capturedSeconds = 0;
  const createScriptProcessor = AudioContext.prototype.createScriptProcessor;
  AudioContext.prototype.createScriptProcessor = function (...args) {
    const node = createScriptProcessor.apply(this, args);
    node.addEventListener('audioprocess', (e) => {
      window.__capturedSeconds += e.inputBuffer.duration;
    });
    return node;
  };
}`;

async function openWithTutor() {
  let session: NativeCall | null = null;
  const reader = await startReader(buildPdf([{ lines: prose(LINES, 700, 14, 22) }]), {
    settings: (s) => {
      s.learning.tip = 'done';
    },
    args: FAKE_MICROPHONE,
    init: COUNT_CAPTURE,
    handlers: {
      account_status: () => signedIn(true),
      live_tutor: (_args, call) => {
        session = call;
        return HOLD;
      },
      live_tutor_send: () => null,
      live_tutor_stop: () => null,
    },
  });
  await waitForDrawn(reader.page, [1]);
  await reader.page.getByRole('tab', { name: 'Tutor' }).click();
  await reader.page.getByRole('button', { name: 'Turn on the tutor' }).click();
  await reader.native.waitForCalls('live_tutor');
  return { ...reader, call: () => session! };
}

function pcm16(base64: string): Int16Array {
  const bytes = Buffer.from(base64, 'base64');
  expect(bytes.length % 2).toBe(0);
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

describe('live tutor', () => {
  it('sends the microphone as 16 kHz PCM16 chunks once live, and plays and shows the tutor', async () => {
    const { page, native, call } = await openWithTutor();
    const start = native.sent('live_tutor')[0]!.start as Record<string, unknown>;
    expect(start).toMatchObject({ sourceLanguage: 'en', voice: null, patience: 'normal' });
    expect((start.context as { paragraph: string }).paragraph).toContain('baker');
    await page.getByText('Connecting to the tutor…').waitFor();

    // Captured before ready: several chunks' worth (100 ms each) went through the processor, and
    // nothing of it went out.
    await page.waitForFunction(
      () => (window as unknown as { __capturedSeconds: number }).__capturedSeconds >= 0.3,
      undefined,
      { timeout: 10_000 },
    );
    await settled(page);
    expect(native.sent('live_tutor_send')).toEqual([]);

    await native.channel(call(), 'onEvent', { type: 'ready', maxMinutes: 10 });
    await page.getByText('9:5', { exact: false }).first().waitFor();
    const audioChunks = () =>
      native
        .sent('live_tutor_send')
        .map((a) => a.message as { type: string; data: string })
        .filter((m) => m.type === 'audio')
        .map((m) => pcm16(m.data));
    const count = (chunks: Int16Array[]) => chunks.reduce((sum, c) => sum + c.length, 0);
    // Blocks that waited while the page was busy arrive in a burst; measure the steady flow after
    // it, over the next two seconds' worth of samples (at most 10 s of waiting).
    await expect.poll(() => audioChunks().length, { timeout: 10_000 }).toBeGreaterThan(0);
    const before = count(audioChunks());
    const from = Date.now();
    await expect
      .poll(() => count(audioChunks()) - before, { timeout: 10_000 })
      .toBeGreaterThanOrEqual(2 * 16_000);
    const chunks = audioChunks();
    const rate = (count(chunks) - before) / ((Date.now() - from) / 1000);
    expect(chunks.length).toBeGreaterThan(5);
    expect(rate).toBeGreaterThan(16_000 * 0.7);
    expect(rate).toBeLessThan(16_000 * 1.3);

    // Each chunk: whole blocks of the device's 2,048 frames taken down to 16 kHz, 100 ms or more.
    const deviceRate = await page.evaluate(() => {
      const context = new AudioContext();
      const rate = context.sampleRate;
      void context.close();
      return rate;
    });
    const perBlock = Math.floor(2048 / (deviceRate / 16_000));
    for (const chunk of chunks) {
      expect(chunk.length).toBeGreaterThanOrEqual(1_600);
      expect(chunk.length % perBlock).toBe(0);
    }
    // The fake device beeps: the capture is not silence.
    expect(Math.max(...chunks.map((c) => Math.max(...c.map(Math.abs))))).toBeGreaterThan(100);

    // The tutor's voice (half a second at 24 kHz) and words come back.
    const tone = new Int16Array(12_000).map((_, i) => Math.round(8_000 * Math.sin(i / 8)));
    await native.channel(call(), 'onEvent', {
      type: 'audio',
      data: Buffer.from(tone.buffer).toString('base64'),
      mimeType: 'audio/pcm;rate=24000',
    });
    await native.channel(call(), 'onEvent', { type: 'said', text: 'The *baker* opens ' });
    await native.channel(call(), 'onEvent', { type: 'said', text: 'his shop.' });
    await page.getByText('Talk any time to interrupt').waitFor();
    await page.locator('.tutor-said-word', { hasText: 'baker' }).waitFor();
    expect(await page.locator('.tutor-message.from-tutor').innerText()).toBe('The baker opens his shop.');
    await page.getByText('Talk any time to interrupt').waitFor({ state: 'detached', timeout: 5_000 });

    // Typing goes out as a text message.
    await page.getByRole('textbox', { name: 'Type to the tutor' }).fill('  What is a baker?  ');
    await page.keyboard.press('Enter');
    await expect.poll(() => native.sent('live_tutor_send').map((a) => a.message).filter((m) => (m as { type: string }).type === 'text')).toEqual([
      { type: 'text', text: 'What is a baker?' },
    ]);
  });

  it('carries the session in the bar on another tab, and the bar turns it off', async () => {
    const { page, native, call } = await openWithTutor();
    await native.channel(call(), 'onEvent', { type: 'ready', maxMinutes: 10 });
    await page.getByText(/^Live: talk, or/).waitFor();
    expect(await page.getByRole('region', { name: 'Tutor' }).count()).toBe(0);

    await page.getByRole('tab', { name: 'Assistant' }).click();
    const bar = page.getByRole('region', { name: 'Tutor' });
    await bar.waitFor();
    expect(await bar.locator('.tutor-bar-line').innerText()).toBe('Listening… or click a word');

    await native.channel(call(), 'onEvent', { type: 'ended', reason: 'dropped', message: '' });
    await bar.getByText('The session ended.').waitFor();
    await bar.getByRole('button', { name: 'Talk again' }).waitFor();
    expect(native.sent('live_tutor_stop')).toEqual([]);

    await bar.getByRole('button', { name: 'Close' }).click();
    await bar.waitFor({ state: 'detached' });
    expect(await page.getByRole('tab', { name: 'Tutor' }).getAttribute('aria-selected')).toBe('false');
  });
});
