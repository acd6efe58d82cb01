import { describe, expect, it } from 'vitest';
import { DRAG_EVENTS, onDragDrop, onFilesOpened, onSyncApplied } from './events';
import { ScriptedTransport } from './scripted_transport';
import { setTransport } from './transport';

describe('native event listeners', () => {
  it('hand each event to its handler until removed', () => {
    const scripted = new ScriptedTransport();
    setTransport(scripted);
    const seen: unknown[] = [];
    const removers = [
      onFilesOpened(() => seen.push('files-opened')),
      onSyncApplied((report) => seen.push(report.books)),
      onDragDrop({
        onEnter: (paths) => seen.push(['enter', paths]),
        onOver: () => seen.push('over'),
        onLeave: () => seen.push('leave'),
        onDrop: (paths) => seen.push(['drop', paths]),
      }),
    ];

    scripted.emit('files-opened');
    scripted.emit('sync-applied', { sent: 0, received: 1, books: ['Faust'], positions: [] });
    scripted.emit(DRAG_EVENTS.enter, { paths: ['/a/Book.PDF', 7, '/a/notes.txt'] });
    scripted.emit(DRAG_EVENTS.over, { position: { x: 1, y: 2 } });
    scripted.emit(DRAG_EVENTS.leave);
    scripted.emit(DRAG_EVENTS.drop, null);
    expect(seen).toEqual([
      'files-opened',
      ['Faust'],
      ['enter', ['/a/Book.PDF', '/a/notes.txt']],
      'over',
      'leave',
      ['drop', []],
    ]);

    removers.forEach((remove) => remove());
    for (const event of ['files-opened', 'sync-applied', ...Object.values(DRAG_EVENTS)]) {
      expect([event, scripted.listenerCount(event)]).toEqual([event, 0]);
    }
  });
});
