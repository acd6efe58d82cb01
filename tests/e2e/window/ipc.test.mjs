// The bridge seen from the page: refusals, channels, raw bytes, plugins and bad messages.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, paths, VERSION } from './harness.mjs';

test("an unknown command's refusal reaches the page as plain text", { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const answer = await app.invoke('no_such_command', {});
  // Plain text is what the command layer turns into an error of kind internal.
  assert.deepEqual(answer, { ok: false, error: 'Command no_such_command not found' });
});

test('a channel delivers 1,000 messages in order, the reply after the last', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t, { binary: paths.testApp });
  const result = await app.execute(`
    const seen = [];
    return window.__ZORVANE_IPC__
      .invoke('test_channel_burst', { count: 1000 }, { onEvent: (m) => seen.push(m.n) })
      .then(async (value) => {
        const atReply = seen.length;
        // Answered behind anything the burst could still have sent after its reply.
        await window.__ZORVANE_IPC__.invoke('plugin:app|version');
        return { value, atReply, after: seen.length, inOrder: seen.every((n, i) => n === i) };
      });`);
  assert.deepEqual(result, { value: 1000, atReply: 1000, after: 1000, inOrder: true });
});

test('the shipped program has no test-only command', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const answer = await app.invoke('test_channel_burst', { count: 1 });
  assert.deepEqual(answer, { ok: false, error: 'Command test_channel_burst not found' });
});

test('plugin commands are checked against the window permissions', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const cases = [
    ['plugin:window|set_title', { title: 'x' }, { ok: false, error: 'Command plugin:window|set_title not allowed by ACL' }],
    ['plugin:dialog|save', {}, { ok: false, error: 'Command plugin:dialog|save not allowed by ACL' }],
    ['plugin:process|exit', { code: 0 }, { ok: false, error: 'Command plugin:process|exit not allowed by ACL' }],
    // Test builds carry no update feed: the updater answers, and looks nowhere.
    ['plugin:updater|check', {}, { ok: false, error: 'Updater does not have any endpoints set.' }],
    ['plugin:updater|download_and_install', { rid: 7 }, { ok: false, error: 'no offered update has the id 7' }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, { ok: false, error: 'Not allowed to open url file:///etc/passwd' }],
    ['plugin:tray|new', {}, { ok: false, error: 'plugin:tray|new is not available on this platform' }],
    ['plugin:window|inner_size', {}, { ok: true, value: { width: 1440, height: 920 } }],
    ['plugin:window|is_maximized', {}, { ok: true, value: false }],
    ['plugin:app|version', {}, { ok: true, value: VERSION }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await app.invoke(cmd, args), expected, cmd);
  }
});

test('read_document_bytes arrives as an ArrayBuffer through the one-shot byte path', { timeout: 90_000 }, async (t) => {
  const home = makeHome('bytes');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home });
  const opened = await app.invoke('open_document', { path: fixtures['plain.pdf'] });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const bytes = await app.invoke('read_document_bytes', { id: opened.value.document.id });
  assert.deepEqual(bytes, { ok: true, value: { byteLength: statSync(fixtures['plain.pdf']).size } });
});

test('messages of the wrong shape are refused and the program goes on', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const seen = await app.execute(`
    const bridge = window.__ZORVANE_IPC__;
    const original = bridge.deliver;
    const seen = [];
    bridge.deliver = (m) => { seen.push(JSON.parse(m)); original(m); };
    const post = (m) => window.webkit.messageHandlers.ipc.postMessage(m);
    post('not json at all');
    post('[]');
    post('{"id":"one","cmd":"get_settings"}');
    post('{"id":900001,"cmd":7}');
    post('{"id":900002,"cmd":"get_settings","args":[1]}');
    post('{"id":900003,"cmd":"get_settings","channels":{"onEvent":"x"}}');
    post('{"id":900004,"cmd":"get_settings","args":{"a":1,"a":2}}');
    post({ id: 900005, cmd: 'get_settings' });
    post('\\u0000\\uffff' + 'x'.repeat(100000));
    const ids = [900001, 900002, 900003, 900004, 900005];
    return new Promise((r) => {
      const answered = () => ids.every((id) => seen.some((m) => m.type === 'reply' && m.id === id));
      const check = () => (answered() ? (bridge.deliver = original, r(seen)) : setTimeout(check, 10));
      check();
    });`);
  const byId = Object.fromEntries(seen.filter((m) => m.type === 'reply').map((m) => [m.id, m]));
  assert.equal(byId[900001].ok, false);
  assert.match(byId[900001].error, /^invalid IPC message: /);
  assert.equal(byId[900002].error, 'invalid args for command `get_settings`: expected an object of arguments');
  assert.match(byId[900003].error, /^invalid IPC message: /);
  assert.match(byId[900004].error, /^invalid args for command `get_settings`: duplicate key/);
  // A message posted as an object instead of text is read as its JSON form.
  assert.equal(byId[900005].ok, true);
  const still = await app.invoke('get_settings');
  assert.equal(still.ok, true, 'the program still answers');
});
