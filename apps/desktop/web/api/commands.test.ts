import { describe, expect, it } from 'vitest';
import { CommandApi } from './commands';
import { client_log, usedSignal } from './invoke';
import { ScriptedTransport } from './scripted_transport';
import { stream_command } from './stream';
import { setTransport } from './transport';
import { liveTutorSend, liveTutorStart, liveTutorStop } from './tutor';

// The native dispatcher's 64 commands with the argument keys it reads (channels included).
const DISPATCHER: Record<string, string[]> = {
  client_log: ['level', 'message'],
  warm_up_ocr: [],
  live_tutor_send: ['message'],
  live_tutor_stop: [],
  installed_from_store: [],
  move_app_to_background: [],
  get_settings: [],
  save_settings: ['settings'],
  api_key_status: [],
  set_api_key: ['provider', 'key'],
  clear_api_key: ['provider'],
  open_document: ['path'],
  take_pending_files: [],
  reopen_document: ['id'],
  get_last_document: [],
  close_document: [],
  read_document_bytes: ['id'],
  list_documents: [],
  update_document_meta: ['update'],
  save_thumbnail: ['id', 'dataUrl'],
  remove_document: ['id'],
  save_reading_progress: ['progress'],
  list_folders: [],
  create_folder: ['name'],
  rename_folder: ['id', 'name'],
  delete_folder: ['id'],
  move_to_folder: ['documentId', 'folderId'],
  list_notes: ['documentId'],
  create_note: ['note'],
  update_note: ['id', 'body'],
  delete_note: ['id'],
  save_sentence: ['sentence'],
  list_saved: ['documentId'],
  delete_sentence: ['id'],
  save_vocabulary: ['entry'],
  list_vocabulary: ['language', 'query'],
  set_vocabulary_familiarity: ['id', 'familiarity'],
  update_vocabulary_notes: ['id', 'notes'],
  delete_vocabulary: ['id'],
  account_status: [],
  account_start_sign_in: ['email'],
  account_verify_code: ['email', 'code'],
  account_sign_out: [],
  account_delete: [],
  remote_config: [],
  send_feedback: ['feedback'],
  translate_text: ['req', 'onEvent'],
  assist: ['req', 'onEvent'],
  analyze_word: ['req'],
  translate_page_image: ['req'],
  list_conversation: ['documentId'],
  list_page_translations: ['documentId', 'page'],
  live_tutor: ['start', 'onEvent'],
  ocr_page: ['req'],
  read_ocr_lines: ['req'],
  search_books: ['search'],
  download_book: ['book', 'onEvent'],
  cancel_book_download: ['id'],
  list_language_packs: [],
  download_starter_book: ['book', 'onEvent'],
  book_cover: ['id'],
  sync_now: [],
  sync_status: [],
  set_book_sync: ['id', 'enabled'],
};

function sentKeys(call: { args: Record<string, unknown>; channels: Record<string, unknown> }) {
  return [...Object.keys(call.args), ...Object.keys(call.channels)].sort();
}

describe('the command layer against the dispatcher table', () => {
  it('reaches all 64 commands, each with exactly the keys the dispatcher reads', async () => {
    const scripted = new ScriptedTransport(({ cmd }) =>
      cmd === 'read_document_bytes' ? new ArrayBuffer(0) : null,
    );
    setTransport(scripted);
    const noop = () => undefined;

    for (const wrapper of Object.values(CommandApi) as ((...a: unknown[]) => Promise<unknown>)[]) {
      await wrapper(...Array.from({ length: wrapper.length }, () => 'x'));
    }
    client_log('warn', 'line');
    const handlers = { onDelta: noop, onDone: noop, onError: noop };
    await stream_command('translate_text', {} as never, handlers);
    await stream_command('assist', {} as never, handlers);
    await liveTutorStart({} as never, noop);
    await liveTutorSend({ type: 'text', text: 'hi' });
    await liveTutorStop();

    const reached = new Map(scripted.calls.map((call) => [call.cmd, sentKeys(call)]));
    expect(scripted.calls).toHaveLength(reached.size);
    expect([...reached.keys()].sort()).toEqual(Object.keys(DISPATCHER).sort());
    for (const [cmd, keys] of reached) {
      expect([cmd, keys]).toEqual([cmd, [...DISPATCHER[cmd]!].sort()]);
    }
  });
});

describe('CommandApi', () => {
  it('hands the document bytes over as a byte array', async () => {
    const bytes = new Uint8Array([0x25, 0x50, 0x44, 0x46]);
    setTransport(new ScriptedTransport(() => bytes.buffer));
    const read = await CommandApi.readDocumentBytes('d1');
    expect(read).toBeInstanceOf(Uint8Array);
    expect([...read]).toEqual([0x25, 0x50, 0x44, 0x46]);
  });

  it('passes download progress to onProgress and ignores other messages', async () => {
    const document = { id: 'doc-9' };
    setTransport(
      new ScriptedTransport(({ channels }) => {
        channels.onEvent?.({ type: 'progress', received: 10, total: null });
        channels.onEvent?.({ type: 'other', received: 99 });
        channels.onEvent?.({ type: 'progress', received: 20, total: 20 });
        return document;
      }),
    );
    const seen: unknown[] = [];
    const book = { id: 'arch', title: 'T', language: 'de' };
    await expect(
      CommandApi.downloadBook(book, (received, total) => seen.push([received, total])),
    ).resolves.toBe(document);
    expect(seen).toEqual([
      [10, null],
      [20, 20],
    ]);
  });

  it('fires "used" for each resolved word analysis and page-image translation only', async () => {
    let used = 0;
    const count = () => used++;
    usedSignal.addEventListener('used', count);
    try {
      setTransport(new ScriptedTransport(() => ({ cached: true })));
      await CommandApi.analyzeWord({} as never);
      await CommandApi.translatePageImage({} as never);
      await CommandApi.ocrPage({} as never);
      expect(used).toBe(2);

      setTransport(new ScriptedTransport(() => Promise.reject({ kind: 'offline', message: 'm' })));
      await expect(CommandApi.analyzeWord({} as never)).rejects.toMatchObject({ kind: 'offline' });
      expect(used).toBe(2);
    } finally {
      usedSignal.removeEventListener('used', count);
    }
  });

  it('lets the tutor start reject with the value as received', async () => {
    setTransport(new ScriptedTransport(() => Promise.reject('Command live_tutor not found')));
    await expect(liveTutorStart({} as never, () => undefined)).rejects.toBe(
      'Command live_tutor not found',
    );
  });
});
