import { describe, expect, it } from 'vitest';
import { DEFAULT_OPTIONS, describeChanges, normalizeOptions, OPTION_CHOICES, parseOptions } from './tutor_options';

describe('tutor options', () => {
  it.each([
    ['null', null, DEFAULT_OPTIONS],
    ['an array', ['grammar'], DEFAULT_OPTIONS],
    ['unknown values', { focus: 'jokes', voice: 'Nobody', patience: null }, DEFAULT_OPTIONS],
    ['a null voice over a stored one', { voice: null, lead: 'quiz' }, { ...DEFAULT_OPTIONS, lead: 'quiz' }],
    ['known values', { mix: 'book', voice: 'Gacrux', patience: 'veryPatient' }, { ...DEFAULT_OPTIONS, mix: 'book', voice: 'Gacrux', patience: 'veryPatient' }],
  ])('normalises %s', (_name, value, expected) => {
    expect(normalizeOptions(value)).toEqual(expected);
  });

  it('reads unreadable text as the defaults', () => {
    expect(parseOptions('{oops')).toEqual(DEFAULT_OPTIONS);
    expect(parseOptions(null)).toEqual(DEFAULT_OPTIONS);
    expect(parseOptions('{"corrections":"all"}').corrections).toBe('all');
  });

  it('lists ten named voices after the usual one, each id the first word of its label', () => {
    const voices = OPTION_CHOICES.voice;
    expect(voices[0]).toEqual({ id: null, label: 'Usual voice', hint: "The voice Zorvane's tutor normally uses" });
    expect(voices.slice(1).map((v) => v.id)).toEqual([
      'Sulafat', 'Achird', 'Vindemiatrix', 'Aoede', 'Puck', 'Sadachbia', 'Iapetus', 'Charon', 'Kore', 'Gacrux',
    ]);
  });

  it.each([
    [{}, ''],
    [{ pace: 'slow' }, 'Pace: Slow and clear'],
    [{ lead: 'quiz', focus: 'vocabulary' }, 'Focus: Vocabulary · Questions: Quiz me now and then'],
    [{ mix: 'klingon' }, 'Language: klingon'],
    [{ voice: 'Puck', patience: 'patient' }, ''],
  ])('describes the change %j as %j', (change, text) => {
    expect(describeChanges(DEFAULT_OPTIONS, { ...DEFAULT_OPTIONS, ...change })).toBe(text);
  });
});
