import { beforeEach, describe, expect, it } from 'vitest';
import { ReaderStore, ZOOM_STEP } from '../stores/reader_store';
import { parsePageField, zoomChoice } from './status_bar_logic';

beforeEach(() => {
  ReaderStore.set(ReaderStore.initial(), true);
  ReaderStore.get().set({ numPages: 300 });
});

describe('the page field', () => {
  it.each([
    ['0', 1],
    ['-5', 1],
    ['10000', 300],
    ['12abc', 12],
    ['  7 ', 7],
  ])('%j goes to page %i', (typed, page) => {
    const target = parsePageField(typed);
    expect(target).not.toBeNull();
    ReaderStore.get().goTo(target!);
    expect(ReaderStore.get().page).toBe(page);
  });

  it('does nothing for letters', () => {
    expect(parsePageField('abc')).toBeNull();
    expect(parsePageField('')).toBeNull();
  });
});

describe('zoom', () => {
  it('fits, takes a preset as a custom zoom, and ignores the custom entry', () => {
    expect(zoomChoice('fit-page')).toEqual({ zoomMode: 'fit-page' });
    expect(zoomChoice('actual')).toEqual({ zoomMode: 'actual' });
    expect(zoomChoice('1.5')).toEqual({ zoomMode: 'custom', scale: 1.5 });
    expect(zoomChoice('custom')).toBeNull();
    expect(zoomChoice('1.6')).toBeNull();
  });

  it('steps by 1.15 within 25 % … 500 %', () => {
    const reader = () => ReaderStore.get();
    reader().set({ scale: 1 });
    reader().zoomBy(ZOOM_STEP);
    reader().zoomBy(ZOOM_STEP);
    expect(reader().scale).toBe(1.32);
    reader().set({ scale: 0.25 });
    reader().zoomBy(1 / ZOOM_STEP);
    expect(reader().scale).toBe(0.25);
  });
});
