// The tutor's tab of the AI panel: the start screen, or the session with its topic, options,
// conversation and input box; and the parts the tutor bar shares with it.

import { Fragment, useEffect, useRef, useState } from 'react';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import {
  isActive,
  startTutorOnPage,
  TutorStore,
  useTutorAvailable,
  type TutorMessage,
} from '../stores/tutor';
import {
  OPTION_CHOICES,
  OPTION_LABELS,
  type TutorOptionName,
} from '../stores/tutor_options';
import { AiErrorNotice } from '../reader/AiErrorNotice';
import { emphasisRuns } from '../text/emphasis';
import { Icon } from '../ui/icons';
import { countdownText, cutText, inputStatus } from './tutor_view';
import './tutor.css';

export function SessionCountdown() {
  const endsAt = useStore(TutorStore, (s) => s.endsAt);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (endsAt === null) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [endsAt]);
  if (endsAt === null) return null;
  return (
    <span className="session-countdown" title="Time left in this session">
      {countdownText(endsAt, now)}
    </span>
  );
}

/** The microphone button of the input box and the bar; the bar draws its ring from the level. */
export function MicButton({ ring }: { ring?: boolean }) {
  const status = useStore(TutorStore, (s) => s.status);
  const muted = useStore(TutorStore, (s) => s.muted);
  const level = useStore(TutorStore, (s) => (ring ? s.level : 0));
  const live = status === 'live';
  const on = live && !muted;
  const label = muted ? 'Turn the microphone on' : 'Turn the microphone off';
  const classes = ['tutor-mic'];
  if (on) classes.push('on');
  const style = ring && on ? { boxShadow: `0 0 0 ${2 + Math.round(level * 4)}px var(--accent-soft)` } : undefined;
  return (
    <button
      type="button"
      className={classes.join(' ')}
      style={style}
      disabled={!live}
      aria-pressed={on}
      aria-label={label}
      title={label}
      onClick={() => TutorStore.get().setMuted(!muted)}
    >
      <Icon name="talk" size={18} />
    </button>
  );
}

/** A status text whose middle part ("click") is emphasised. */
export function ClickWord({ parts }: { parts: string[] }) {
  return (
    <>
      {parts.map((part, i) => (i === 1 && parts.length === 3 ? <em key={i}>{part}</em> : <Fragment key={i}>{part}</Fragment>))}
    </>
  );
}

function OptionSelect({ name, active }: { name: TutorOptionName; active: boolean }) {
  const value = useStore(TutorStore, (s) => s.options[name]);
  const choices = OPTION_CHOICES[name];
  const index = Math.max(0, choices.findIndex((choice) => choice.id === value));
  const chosen = choices[index]!;
  const suffix = active && (name === 'voice' || name === 'patience') ? ' (next conversation)' : '';
  const id = `live-option-${name}`;
  return (
    <div className="live-option">
      <label htmlFor={id}>
        {OPTION_LABELS[name]}
        {suffix}
      </label>
      <select
        id={id}
        value={String(index)}
        onChange={(event) => {
          const choice = choices[Number(event.target.value)];
          if (choice) TutorStore.get().setOptions({ [name]: choice.id });
        }}
      >
        {choices.map((choice, i) => (
          <option key={i} value={String(i)} title={choice.hint || undefined}>
            {choice.label}
          </option>
        ))}
      </select>
      {chosen.hint !== '' && <small className="live-option-hint">{chosen.hint}</small>}
    </div>
  );
}

const MORE_OPTIONS: readonly TutorOptionName[] = ['mix', 'corrections', 'pace', 'lead', 'voice', 'patience'];

export function TutorOptionsBlock() {
  const [open, setOpen] = useState(false);
  const active = useStore(TutorStore, (s) => isActive(s.status));
  const restartNeeded = useStore(TutorStore, (s) => s.restartNeeded);
  return (
    <div className="live-options">
      <div className="live-options-row">
        <OptionSelect name="focus" active={active} />
        <button
          type="button"
          className={open ? 'live-options-toggle active' : 'live-options-toggle'}
          aria-expanded={open}
          title="Language, corrections, pace, voice and more"
          onClick={() => setOpen(!open)}
        >
          <Icon name="settings" size={14} />
          Options
        </button>
      </div>
      {open && (
        <div className="live-options-more">
          {MORE_OPTIONS.map((name) => (
            <OptionSelect key={name} name={name} active={active} />
          ))}
        </div>
      )}
      {active && restartNeeded && (
        <div className="live-options-restart">
          <span>The new voice and pauses start with a new conversation.</span>
          <button type="button" onClick={() => TutorStore.get().restart()}>
            Restart now
          </button>
        </div>
      )}
    </div>
  );
}

export function TutorInputBox() {
  const status = useStore(TutorStore, (s) => s.status);
  const muted = useStore(TutorStore, (s) => s.muted);
  const speaking = useStore(TutorStore, (s) => s.speaking);
  const following = useStore(TutorStore, (s) => s.following);
  const level = useStore(TutorStore, (s) => s.level);
  const [text, setText] = useState('');
  const live = status === 'live';
  const sendText = () => {
    if (text.trim() === '' || !live) return;
    TutorStore.get().send(text);
    setText('');
  };
  return (
    <div className="ask-box">
      <div className="ask-context tutor-status">
        {live && !muted && (
          <span className="tutor-level" aria-hidden="true">
            <span style={{ transform: `scaleX(${Math.max(0.04, level)})` }} />
          </span>
        )}
        <span>
          <ClickWord parts={inputStatus({ status, muted, speaking, following })} />
        </span>
        {isActive(status) && (
          <label
            className="tutor-follow"
            title="On: clicking a word or highlighting a passage tells the tutor. Off: they open the word card and the toolbar as usual."
          >
            <input
              type="checkbox"
              checked={following}
              onChange={(event) => TutorStore.get().setFollowing(event.target.checked)}
            />
            Talk about what I click
          </label>
        )}
      </div>
      <div className="ask-row">
        <MicButton />
        <textarea
          rows={1}
          value={text}
          placeholder="Or type… (Enter to send)"
          aria-label="Type to the tutor"
          disabled={!live}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              sendText();
            }
          }}
        />
        <button type="button" aria-label="Send" disabled={!live || text.trim() === ''} onClick={sendText}>
          <Icon name="chevronRight" size={16} />
        </button>
      </div>
    </div>
  );
}

function TutorText({ text }: { text: string }) {
  return (
    <>
      {emphasisRuns(text).map((run, i) =>
        run.emphasis ? (
          <em key={i} className="tutor-said-word">
            {run.text}
          </em>
        ) : (
          <Fragment key={i}>{run.text}</Fragment>
        ),
      )}
    </>
  );
}

function MessageView({ message, language }: { message: TutorMessage; language: string | null }) {
  switch (message.role) {
    case 'changed':
      return (
        <div className="tutor-notice live-changed">
          <Icon name="settings" size={12} />
          {message.text}
        </div>
      );
    case 'pointed':
      return (
        <div className="tutor-pointed">
          You pointed at{' '}
          <span className="chip" title={message.text} lang={language ?? undefined}>
            {cutText(message.text, 40)}
          </span>
          {message.page !== undefined && (
            <button type="button" className="link" onClick={() => ReaderStore.get().goTo(message.page!)}>
              p. {message.page}
            </button>
          )}
        </div>
      );
    case 'reader':
      return <div className="tutor-message from-reader">{message.text}</div>;
    case 'tutor':
      return (
        <div className="tutor-message from-tutor">
          <TutorText text={message.text} />
        </div>
      );
  }
}

function TutorSession() {
  const topic = useStore(TutorStore, (s) => s.topic)!;
  const status = useStore(TutorStore, (s) => s.status);
  const messages = useStore(TutorStore, (s) => s.messages);
  const notice = useStore(TutorStore, (s) => s.notice);
  const error = useStore(TutorStore, (s) => s.error);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const endRef = useRef<HTMLDivElement>(null);
  const lastLength = messages[messages.length - 1]?.text.length ?? 0;

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages.length, lastLength, notice, status]);

  return (
    <div className="assistant tutor">
      <div className="tutor-topic">
        {topic.subject !== '' ? (
          <>
            <span className="chip" lang={language ?? undefined} title={topic.subject}>
              {cutText(topic.subject, 50)}
            </span>
            <button type="button" className="link" onClick={() => ReaderStore.get().goTo(topic.page)}>
              p. {topic.page}
            </button>
          </>
        ) : (
          <span className="muted">Reading with you</span>
        )}
        <SessionCountdown />
        <button type="button" onClick={() => TutorStore.get().end()}>
          Turn off
        </button>
      </div>
      <TutorOptionsBlock />
      <div className="cards tutor-messages" aria-live="polite">
        {messages.map((message) => (
          <MessageView key={message.id} message={message} language={language} />
        ))}
        {status === 'connecting' && <p className="shimmer">Connecting…</p>}
        {error && (
          <div className="tutor-message from-tutor">
            <AiErrorNotice error={error} onRetry={() => TutorStore.get().restart()} />
          </div>
        )}
        {notice && <div className="tutor-notice">{notice}</div>}
        {status === 'ended' && !error && (
          <button type="button" className="tutor-again" onClick={() => TutorStore.get().restart()}>
            <Icon name="talk" size={16} />
            Talk again
          </button>
        )}
        <div ref={endRef} />
      </div>
      <TutorInputBox />
    </div>
  );
}

export function TutorTab() {
  const hasTopic = useStore(TutorStore, (s) => s.topic !== null);
  const available = useTutorAvailable();
  if (hasTopic) return <TutorSession />;
  return (
    <div className="tutor-empty">
      <Icon name="talk" size={32} />
      {available ? (
        <>
          <button type="button" className="primary" onClick={() => void startTutorOnPage()}>
            <Icon name="talk" size={16} />
            Turn on the tutor
          </button>
          <p>
            Turn it on and keep reading. <em>Click</em> a word or highlight a passage and it talks
            about it. Ask it anything out loud, and interrupt it any time. Headphones help, so it
            doesn't hear itself.
          </p>
          <TutorOptionsBlock />
        </>
      ) : (
        <p>The tutor isn't available on your account yet.</p>
      )}
    </div>
  );
}
