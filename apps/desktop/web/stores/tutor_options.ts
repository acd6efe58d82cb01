// The tutor's seven options: their choices, labels and defaults, reading them back from storage,
// and the one-line description of what changed.

import type { TutorPrefs } from '../api/tutor';

export interface TutorOptions extends TutorPrefs {
  voice: string | null;
  patience: string;
}

export type TutorOptionName = keyof TutorOptions;

export interface OptionChoice {
  id: string | null;
  label: string;
  hint: string;
}

export const TEACHING_OPTIONS = ['focus', 'mix', 'corrections', 'pace', 'lead'] as const;

export const OPTION_LABELS: Record<TutorOptionName, string> = {
  focus: 'Focus',
  mix: 'Language',
  corrections: 'Corrections',
  pace: 'Pace',
  lead: 'Questions',
  voice: 'Voice',
  patience: 'Pauses',
};

const VOICES = [
  'Sulafat: warm',
  'Achird: friendly',
  'Vindemiatrix: gentle',
  'Aoede: breezy',
  'Puck: upbeat',
  'Sadachbia: lively',
  'Iapetus: clear',
  'Charon: informative',
  'Kore: firm',
  'Gacrux: mature',
];

export const OPTION_CHOICES: Record<TutorOptionName, readonly OptionChoice[]> = {
  focus: [
    { id: 'balanced', label: 'A bit of everything', hint: 'Meaning in context, then one useful thing, and a try at saying it' },
    { id: 'pronunciation', label: 'Pronunciation', hint: 'Says words slowly, breaks them into sounds, and listens to you say them back' },
    { id: 'conversation', label: 'Speaking practice', hint: "Asks you questions about what you're reading and keeps you talking" },
    { id: 'grammar', label: 'Grammar', hint: 'How each sentence is built: word order, verb forms, endings' },
    { id: 'vocabulary', label: 'Vocabulary', hint: 'Word families, common phrases, and recalling earlier words' },
  ],
  mix: [
    { id: 'mine', label: 'Mostly my language', hint: "Explains in your language; the book's language only for the words it teaches" },
    { id: 'half', label: 'Half and half', hint: "Simple sentences in the book's language, your language for anything harder" },
    { id: 'book', label: "Mostly the book's language", hint: 'Immersion: your language only when you ask or get stuck' },
  ],
  corrections: [
    { id: 'all', label: 'Every mistake', hint: 'Grammar, word choice and pronunciation, every time' },
    { id: 'important', label: 'The ones that matter', hint: 'Lets small slips go' },
    { id: 'none', label: "Don't correct me", hint: 'Just talk; it uses the right form without pointing it out' },
  ],
  pace: [
    { id: 'natural', label: 'Natural', hint: 'Normal speed, new words a little slower' },
    { id: 'slow', label: 'Slow and clear', hint: 'Slowly throughout, with pauses between sentences' },
  ],
  lead: [
    { id: 'reader', label: 'Only when I ask', hint: 'It talks about what you point at or ask' },
    { id: 'quiz', label: 'Quiz me now and then', hint: 'Every few turns, a quick question on an earlier word' },
  ],
  patience: [
    { id: 'normal', label: 'Normal', hint: 'A short pause ends your turn' },
    { id: 'patient', label: 'Patient', hint: 'Waits about a second and a half: time to think mid-sentence' },
    { id: 'veryPatient', label: 'Very patient', hint: 'Waits about two and a half seconds before answering' },
  ],
  voice: [
    { id: null, label: 'Usual voice', hint: "The voice Zorvane's tutor normally uses" },
    ...VOICES.map((label) => ({ id: label.split(':')[0]!, label, hint: '' })),
  ],
};

export const DEFAULT_OPTIONS: TutorOptions = {
  focus: 'balanced',
  mix: 'mine',
  corrections: 'important',
  pace: 'natural',
  lead: 'reader',
  voice: null,
  patience: 'normal',
};

const NAMES = Object.keys(DEFAULT_OPTIONS) as TutorOptionName[];

/** Each option's value when it is one of its choices, else its default. */
export function normalizeOptions(value: unknown): TutorOptions {
  const stored = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const out: Record<string, unknown> = { ...DEFAULT_OPTIONS };
  for (const name of NAMES) {
    const candidate = stored[name];
    if (name in stored && OPTION_CHOICES[name].some((choice) => choice.id === candidate)) {
      out[name] = candidate;
    }
  }
  return out as unknown as TutorOptions;
}

/** Stored JSON text (or none) as options; anything unreadable gives the defaults. */
export function parseOptions(text: string | null | undefined): TutorOptions {
  if (!text) return { ...DEFAULT_OPTIONS };
  try {
    return normalizeOptions(JSON.parse(text));
  } catch {
    return { ...DEFAULT_OPTIONS };
  }
}

export function teachingPrefs(options: TutorOptions): TutorPrefs {
  const { focus, mix, corrections, pace, lead } = options;
  return { focus, mix, corrections, pace, lead };
}

export function teachingDiffers(a: TutorOptions, b: TutorOptions): boolean {
  return TEACHING_OPTIONS.some((name) => a[name] !== b[name]);
}

export function choiceLabel(name: TutorOptionName, id: string | null): string {
  return OPTION_CHOICES[name].find((choice) => choice.id === id)?.label ?? String(id);
}

/** "Pace: Slow and clear · Focus: Grammar" for the teaching options that differ; "" for none. */
export function describeChanges(before: TutorOptions, after: TutorOptions): string {
  return TEACHING_OPTIONS.filter((name) => before[name] !== after[name])
    .map((name) => `${OPTION_LABELS[name]}: ${choiceLabel(name, after[name])}`)
    .join(' · ');
}
