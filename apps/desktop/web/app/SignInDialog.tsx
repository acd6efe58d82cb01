// The sign-in dialog: an e-mail address, then the six-digit code the server mails to it. The
// same dialog creates an account and signs in again. Its form state lives only while it is open.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { openUrl } from '../api/plugins';
import type { Account } from '../api/types';
import { AccountStore } from '../stores/account';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { webPage } from '../api/product';
import { useEscape } from './use_escape';
import { LinkButton } from './settings/fields';
import { IconButton } from '../ui/IconButton';

/** The digits of what was typed, at most the first six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

export function SignInDialog() {
  const open = useStore(LayoutStore, (s) => s.signInOpen);
  if (!open) return null;
  return <SignInContent />;
}

function SignInContent() {
  const accountError = useStore(AccountStore, (s) => s.accountError);
  const close = () => LayoutStore.get().closeSignIn();

  useEscape(close);

  const legal = (page: string) => void openUrl(webPage(page)).catch(() => undefined);

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dialog sign-in-dialog" role="dialog" aria-modal="true" aria-label="Sign in">
        <IconButton icon="close" label="Not now" className="dialog-close" onClick={close} />
        <img src="/app-icon.svg" width={56} height={56} alt="" />
        <h2>Create a free account</h2>
        <p>
          Get more translations, talk with the tutor, and keep your books, words and notes the same
          on every device. It only takes your email address. Already have an account? Sign in the
          same way.
        </p>
        {accountError && (
          <p className="error-text" role="alert">
            {accountError}
          </p>
        )}
        <SignInForm onSignedIn={(account) => void AccountStore.get().signedIn(account)} />
        <LinkButton onClick={close}>Not now</LinkButton>
        <p className="legal-note">
          By signing in, you agree to the{' '}
          <LinkButton onClick={() => legal('terms')}>Terms of Use</LinkButton> and{' '}
          <LinkButton onClick={() => legal('privacy')}>Privacy Policy</LinkButton>.
        </p>
      </div>
    </div>
  );
}

export function SignInForm({ onSignedIn }: { onSignedIn: (account: Account) => void }) {
  const [step, setStep] = useState<'email' | 'code'>('email');
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => field.current?.focus(), [step]);

  const trimmed = email.trim();

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setBusy(false);
    }
  };

  const sendCode = () =>
    run(async () => {
      await CommandApi.accountStartSignIn(email);
      setCode('');
      setStep('code');
    });

  const verify = () =>
    run(async () => {
      const account = await CommandApi.accountVerifyCode(email, code);
      onSignedIn(account);
    });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (step === 'email') {
      if (trimmed !== '') void sendCode();
    } else if (code.length === 6) {
      void verify();
    }
  };

  return (
    <form className="sign-in-form" onSubmit={submit} noValidate>
      {step === 'email' ? (
        <>
          <label className="field-caption" htmlFor="sign-in-email">
            Email
          </label>
          <input
            ref={field}
            id="sign-in-email"
            type="email"
            autoComplete="email"
            spellCheck={false}
            placeholder="you@example.com"
            aria-label="Email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
          <button type="submit" className="primary" disabled={trimmed === '' || busy}>
            {busy ? 'Sending…' : 'Send code'}
          </button>
          <p className="hint">We'll email you a 6-digit code, so there's no password to remember.</p>
        </>
      ) : (
        <>
          <p className="hint">
            We sent a code to <strong>{trimmed}</strong>. It expires in 10 minutes. Check your spam
            folder if you don't see it.
          </p>
          <label className="field-caption" htmlFor="sign-in-code">
            6-digit code
          </label>
          <input
            ref={field}
            id="sign-in-code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="123456"
            aria-label="6-digit code"
            value={code}
            onChange={(e) => setCode(codeDigits(e.target.value))}
          />
          <button type="submit" className="primary" disabled={code.length !== 6 || busy}>
            {busy ? 'Signing in…' : 'Sign in'}
          </button>
          <div className="button-row">
            <LinkButton disabled={busy} onClick={() => void sendCode()}>
              Send a new code
            </LinkButton>
            <LinkButton
              disabled={busy}
              onClick={() => {
                setError(null);
                setStep('email');
              }}
            >
              Use a different email
            </LinkButton>
          </div>
        </>
      )}
      {error && (
        <p className="error-text" role="alert">
          {error}
        </p>
      )}
    </form>
  );
}
