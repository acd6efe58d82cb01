// The feedback button and panel: a problem report, an idea or another note, or a report of one
// AI answer ("report-ai"), sent with where the user was and, while a book is open, a reduced
// image of the current page. Guests are asked to sign in instead; a failed send keeps the text.

import { useEffect, useRef, useState } from 'react';
import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { onPageSignal, type PageSignals } from '../api/events';
import type { FeedbackRecord } from '../api/types';
import { AccountStore } from '../stores/account';
import { useStore } from '../stores/create_store';
import { DocumentsStore } from '../stores/documents';
import { ReaderStore } from '../stores/reader_store';
import { SettingsStore } from '../stores/settings';
import { ToastsStore } from '../stores/toasts';
import { languageName } from '../text/languages';
import { Icon } from '../ui/icons';
import { APP_VERSION, BUILD_COMMIT } from '../api/product';
import { useEscape } from './use_escape';
import { IconButton } from '../ui/IconButton';

type Kind = 'problem' | 'idea' | 'other';
type ReportDetail = PageSignals['report-ai'];

const KINDS: readonly { id: Kind; label: string; placeholder: string }[] = [
  { id: 'problem', label: 'Problem', placeholder: 'What happened? What did you expect instead?' },
  { id: 'idea', label: 'Idea', placeholder: 'What would make Zorvane better for you?' },
  { id: 'other', label: 'Other', placeholder: "What's on your mind?" },
];
const REASONS = ['Harmful or offensive', 'Wrong', 'Other'] as const;
const REPORT_PLACEHOLDER = 'Anything to add? (optional)';
const IMAGE_MAX_SIDE = 1600;

/**
 * `text` cut to at most `limit` UTF-8 bytes: whole when it fits, else shortened by whole code
 * points (90 % at a time) until it leaves room for "…".
 */
export function cutToBytes(text: string, limit: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= limit) return text;
  let chars = Array.from(text).slice(0, limit);
  while (chars.length > 0 && encoder.encode(chars.join('')).length > limit - 3) {
    chars = chars.slice(0, Math.floor(chars.length * 0.9));
  }
  return `${chars.join('')}…`;
}

export function platformLabel(name: string): string {
  return name.includes('Mac') ? 'Mac' : 'Desktop';
}

/** The current page's drawn canvas as base64 JPEG, reduced to 1600 pixels on its longer side. */
export function pageImage(page: number): string | undefined {
  const canvas = document.querySelector<HTMLCanvasElement>(
    `.page[data-page="${page}"] .page-canvas canvas`,
  );
  if (!canvas || canvas.width === 0 || canvas.height === 0) return undefined;
  const scale = Math.min(1, IMAGE_MAX_SIDE / Math.max(canvas.width, canvas.height));
  const out = document.createElement('canvas');
  out.width = Math.round(canvas.width * scale);
  out.height = Math.round(canvas.height * scale);
  try {
    out.getContext('2d')?.drawImage(canvas, 0, 0, out.width, out.height);
    const url = out.toDataURL('image/jpeg', 0.8);
    const comma = url.indexOf(',');
    return comma >= 0 ? url.slice(comma + 1) : undefined;
  } finally {
    out.width = 0;
    out.height = 0;
  }
}

export function FeedbackPanel({ hidden }: { hidden: boolean }) {
  const [open, setOpen] = useState(false);
  const [kind, setKind] = useState<Kind>('problem');
  const [report, setReport] = useState<ReportDetail | null>(null);
  const [reason, setReason] = useState<string>(REASONS[0]);
  const [text, setText] = useState('');
  const [includeImage, setIncludeImage] = useState(true);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useStore(DocumentsStore, (s) => s.current);
  const textArea = useRef<HTMLTextAreaElement>(null);

  const close = () => {
    setOpen(false);
    setReport(null);
  };

  useEffect(
    () =>
      onPageSignal('report-ai', (detail) => {
        if (!AccountStore.get().account.signedIn) {
          AccountStore.get().askToSignIn();
          return;
        }
        setReport(detail);
        setReason(REASONS[0]);
        setText('');
        setError(null);
        setOpen(true);
      }),
    [],
  );

  useEffect(() => {
    if (open) textArea.current?.focus();
  }, [open, report]);
  useEscape(close, open);

  const toggle = () => {
    if (open) {
      close();
    } else if (AccountStore.get().account.signedIn) {
      setOpen(true);
    } else {
      AccountStore.get().askToSignIn();
    }
  };

  const reporting = report !== null;
  const trimmed = text.trim();

  const send = async () => {
    if (sending || (!reporting && trimmed === '')) return;
    setSending(true);
    setError(null);
    try {
      await CommandApi.sendFeedback(buildRecord());
      setOpen(false);
      setReport(null);
      setText('');
      ToastsStore.get().toast(
        reporting ? "Thank you! We'll review that response." : 'Thank you! Your feedback was sent.',
      );
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setSending(false);
    }
  };

  const buildRecord = (): FeedbackRecord => {
    const reader = ReaderStore.get();
    const doc = DocumentsStore.get().current?.document ?? null;
    const target = SettingsStore.get().settings?.translation.targetLanguage ?? null;
    const source = reader.sourceLanguage ?? doc?.sourceLanguage ?? null;
    const record: FeedbackRecord = {
      kind: reporting ? 'ai' : kind,
      message: reporting ? (trimmed ? `${reason}: ${trimmed}` : reason) : trimmed,
      context: {
        appVersion: APP_VERSION,
        build: BUILD_COMMIT,
        platform: platformLabel(navigator.platform || navigator.userAgent || ''),
        screen: doc ? 'Reading' : 'Library',
        book: doc?.title ?? null,
        page: doc ? reader.page : null,
        sourceLanguage: doc && source ? languageName(source) : null,
        targetLanguage: target ? languageName(target) : null,
        window: `${window.innerWidth}×${window.innerHeight}`,
      },
    };
    if (report) {
      record.context.aiFeature = report.feature;
      record.context.aiModel = report.model ?? null;
      record.context.aiInput = report.input === null ? null : cutToBytes(report.input, 1000);
      record.context.aiOutput = cutToBytes(report.output, 8000);
    }
    if (doc && includeImage) {
      const image = pageImage(reader.page);
      if (image !== undefined) record.image = image;
    }
    return record;
  };

  const placeholder = reporting
    ? REPORT_PLACEHOLDER
    : (KINDS.find((k) => k.id === kind)?.placeholder ?? '');
  const title = reporting ? 'Report AI response' : 'Send feedback';

  return (
    <>
      {!hidden && (
        <button
          type="button"
          className="feedback-button"
          aria-label="Send feedback"
          title="Send feedback"
          aria-expanded={open}
          onClick={toggle}
        >
          <Icon name="feedback" />
        </button>
      )}
      {open && (
        <div className="feedback-panel" role="dialog" aria-label={title}>
          <header>
            <h3>{title}</h3>
            <IconButton icon="close" label="Close" onClick={close} />
          </header>
          {report ? (
            <>
              <blockquote dir="auto">{report.output}</blockquote>
              <div role="radiogroup" aria-label="What's wrong with it" className="choice-row">
                {REASONS.map((r) => (
                  <label key={r}>
                    <input
                      type="radio"
                      name="feedback-reason"
                      checked={reason === r}
                      onChange={() => setReason(r)}
                    />
                    {r}
                  </label>
                ))}
              </div>
            </>
          ) : (
            <div role="radiogroup" aria-label="Kind of feedback" className="choice-row">
              {KINDS.map((k) => (
                <label key={k.id}>
                  <input
                    type="radio"
                    name="feedback-kind"
                    checked={kind === k.id}
                    onChange={() => setKind(k.id)}
                  />
                  {k.label}
                </label>
              ))}
            </div>
          )}
          <textarea
            ref={textArea}
            rows={reporting ? 3 : 5}
            maxLength={5000}
            placeholder={placeholder}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
                e.preventDefault();
                void send();
              }
            }}
          />
          {current && (
            <label className="check">
              <input
                type="checkbox"
                checked={includeImage}
                onChange={(e) => setIncludeImage(e.target.checked)}
              />
              Include an image of this page
            </label>
          )}
          <p className="hint">
            Sent with your email, {reporting ? "the AI's response, " : ''}the app version and{' '}
            {current ? "the book and page you're on" : 'your device'}, so we can follow up.
          </p>
          {error && (
            <p className="error-text" role="alert">
              {error}
            </p>
          )}
          <div className="button-row">
            <button type="button" onClick={close}>
              Cancel
            </button>
            <button
              type="button"
              className="primary"
              disabled={sending || (!reporting && trimmed === '')}
              onClick={() => void send()}
            >
              {sending ? 'Sending…' : reporting ? 'Report' : 'Send'}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
