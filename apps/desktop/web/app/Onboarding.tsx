// The first-run screen: which languages to learn to read, how well the first one is read, and
// what language help comes in; then a first book from the language packs.

import { useEffect, useState } from 'react';
import { openUrl } from '../api/plugins';
import type { LanguagePack } from '../api/types';
import { DocumentsStore } from '../stores/documents';
import { SettingsStore } from '../stores/settings';
import { openStarter } from '../stores/starter';
import { useStore } from '../stores/create_store';
import { PacksStore, pickStarterBook, type Level } from '../stores/packs';
import { languageName, lookup } from '../text/languages';
import { Icon } from '../ui/icons';
import { LanguageOptions } from '../ui/LanguageOptions';
import { webPage } from '../api/product';

const LEVEL_CHOICES: { level: Level; title: string; description: string }[] = [
  {
    level: 'beginner',
    title: 'Just starting',
    description: 'I know the alphabet, or a few words.',
  },
  {
    level: 'intermediate',
    title: 'Short, simple texts',
    description: 'I can read simple sentences with some help.',
  },
  {
    level: 'advanced',
    title: 'Real books',
    description: 'I can read, but I look up a lot of words.',
  },
];

interface Tile {
  code: string;
  name: string;
  description: string | null;
  starter: boolean;
}

function tilesFor(packs: readonly LanguagePack[], chosen: readonly string[]): Tile[] {
  const tiles: Tile[] = packs.map((pack) => ({
    code: pack.language,
    name: pack.name,
    description: pack.tagline || pack.variety || null,
    starter: true,
  }));
  for (const code of chosen) {
    if (!packs.some((p) => p.language === code)) {
      tiles.push({ code, name: languageName(code), description: null, starter: false });
    }
  }
  return tiles;
}

export function Onboarding() {
  const packs = useStore(PacksStore, (s) => s.packs);
  const offline = useStore(PacksStore, (s) => s.offline);
  const targetSetting = useStore(SettingsStore, (s) => s.settings?.translation.targetLanguage);
  const [step, setStep] = useState<'languages' | 'level'>('languages');
  const [chosen, setChosen] = useState<string[]>([]);
  const [level, setLevel] = useState<Level>('beginner');
  const [target, setTarget] = useState(targetSetting || 'en');
  const [finishing, setFinishing] = useState(false);

  useEffect(() => {
    void PacksStore.get().load();
  }, []);

  // The target follows the setting while it changes (the first start sets it from the browser).
  useEffect(() => {
    if (targetSetting) setTarget(targetSetting);
  }, [targetSetting]);

  const main = chosen[0] ?? null;
  const mainPack = main ? (packs?.find((p) => p.language === main) ?? null) : null;
  const firstBook = pickStarterBook(mainPack, level);
  const mainName = main ? languageName(main) : '';

  const toggle = (code: string) =>
    setChosen((list) => (list.includes(code) ? list.filter((c) => c !== code) : [...list, code]));
  const add = (code: string) =>
    setChosen((list) => (!code || list.includes(code) ? list : [...list, code]));

  const finish = async (skip: boolean) => {
    if (finishing) return;
    setFinishing(true);
    try {
      const book = skip ? null : firstBook;
      if (book) void PacksStore.get().download(book);
      const stored = await SettingsStore.get().saveSettings((s) => {
        s.learning.onboarded = true;
        if (skip) return;
        s.learning.languages = [...chosen];
        s.learning.level = level;
        s.learning.tip = 'word';
        s.translation.targetLanguage = target;
        s.translation.targetSet = true;
        s.translation.style = level === 'advanced' ? 'natural' : 'learning';
        s.learning.starter = book?.id ?? '';
      });
      if (!stored) return;
      await DocumentsStore.get().openPendingFiles();
      if (book && DocumentsStore.get().current === null) await openStarter();
    } finally {
      setFinishing(false);
    }
  };

  return (
    <div className="onboarding drag-region">
      <div className="onboarding-content">
        {step === 'languages' ? (
          <LanguagesStep
            packs={packs}
            offline={offline}
            chosen={chosen}
            onToggle={toggle}
            onAdd={add}
            onContinue={() => setStep('level')}
            onSkip={() => void finish(true)}
          />
        ) : (
          <section className="onboarding-step">
            <h1>How much {mainName} can you read?</h1>
            <p>This picks your first book. Help is one tap away either way.</p>
            <div
              className="level-choices"
              role="radiogroup"
              aria-label={`How much ${mainName} you can read`}
            >
              {LEVEL_CHOICES.map((choice) => (
                <label key={choice.level} className="level-choice">
                  <input
                    type="radio"
                    name="level"
                    value={choice.level}
                    checked={level === choice.level}
                    onChange={() => setLevel(choice.level)}
                  />
                  <span>
                    <strong>{choice.title}</strong>
                    <span className="muted">{choice.description}</span>
                  </span>
                </label>
              ))}
            </div>
            <label className="field">
              <span className="field-caption">Translate and explain in</span>
              <select value={target} onChange={(e) => setTarget(e.target.value)}>
                <LanguageOptions />
              </select>
            </label>
            {firstBook ? (
              <div className="card first-book">
                <Icon name="page" size={28} />
                <div>
                  <span className="muted">Your first book</span>
                  <strong dir="auto">{firstBook.title}</strong>
                  {firstBook.titleEn && firstBook.titleEn !== firstBook.title && (
                    <span>{firstBook.titleEn}</span>
                  )}
                </div>
              </div>
            ) : packs === null ? (
              <p className="muted">Loading the starter books…</p>
            ) : offline ? (
              <p className="muted">
                Can't load the starter books right now. Once you're online, they're in your
                library. You can also open a PDF of your own.
              </p>
            ) : (
              <p className="muted">
                There's no starter book for {mainName} yet. Open a PDF of your own, or find a free
                one in the library.
              </p>
            )}
            <div className="button-row">
              <button type="button" onClick={() => setStep('languages')}>
                Back
              </button>
              <button
                type="button"
                className="primary"
                disabled={(!firstBook && packs === null) || finishing}
                onClick={() => void finish(false)}
              >
                {firstBook ? 'Start reading' : 'Continue'}
              </button>
            </div>
          </section>
        )}
      </div>
    </div>
  );
}

function LanguagesStep(props: {
  packs: LanguagePack[] | null;
  offline: boolean;
  chosen: string[];
  onToggle: (code: string) => void;
  onAdd: (code: string) => void;
  onContinue: () => void;
  onSkip: () => void;
}) {
  const { packs, chosen } = props;
  const noPacks = packs !== null && packs.length === 0;
  const open = (page: string) => void openUrl(webPage(page)).catch(() => undefined);
  return (
    <section className="onboarding-step">
      <img src="/app-icon.svg" width={56} height={56} alt="" />
      <h1>What do you want to learn to read?</h1>
      <p>Pick one or more. The first one you pick is where you'll start.</p>
      {packs === null ? (
        <p className="muted">Loading languages…</p>
      ) : (
        <div className="language-tiles">
          {tilesFor(packs, chosen).map((tile) => (
            <LanguageTile
              key={tile.code}
              tile={tile}
              pick={chosen.indexOf(tile.code)}
              onClick={() => props.onToggle(tile.code)}
            />
          ))}
        </div>
      )}
      {noPacks && props.offline && (
        <p className="muted">
          Can't reach Zorvane right now, so the starter books aren't listed. You can still choose
          a language.
        </p>
      )}
      <label className="field">
        <span className="field-caption">{noPacks ? 'Choose a language' : 'Another language'}</span>
        <select value="" onChange={(e) => props.onAdd(e.target.value)}>
          <option value="">Any of about 190 languages…</option>
          <LanguageOptions />
        </select>
      </label>
      <div className="button-row">
        <button
          type="button"
          className="primary"
          disabled={chosen.length === 0}
          onClick={props.onContinue}
        >
          Continue
        </button>
        <button type="button" onClick={props.onSkip}>
          Skip for now
        </button>
      </div>
      <p className="muted">
        Already have an account, or your own PDFs? Skip this. You can sign in from Settings.
      </p>
      <p className="muted small">
        Text you translate or ask about is sent to Zorvane's server and an AI provider to answer
        it. By continuing you agree to the{' '}
        <button type="button" className="link" onClick={() => open('terms')}>
          Terms of Use
        </button>{' '}
        and{' '}
        <button type="button" className="link" onClick={() => open('privacy')}>
          Privacy Policy
        </button>
        .
      </p>
    </section>
  );
}

function LanguageTile({ tile, pick, onClick }: { tile: Tile; pick: number; onClick: () => void }) {
  const native = lookup(tile.code)?.nativeName;
  return (
    <button
      type="button"
      className={`language-tile${pick >= 0 ? ' chosen' : ''}`}
      aria-pressed={pick >= 0}
      onClick={onClick}
    >
      <span className="tile-name">{tile.name}</span>
      {native && native !== tile.name && (
        <span className="tile-native" dir="auto">
          {native}
        </span>
      )}
      {tile.description && (
        <span className="tile-description" dir="auto">
          {tile.description}
        </span>
      )}
      {tile.starter && <span className="badge">Starter books</span>}
      {pick >= 0 && (
        <span className="tile-mark" aria-hidden="true">
          {pick === 0 ? <Icon name="check" size={14} /> : pick + 1}
        </span>
      )}
    </button>
  );
}
