// How a failed AI request is shown: the title, the text and the buttons that fit its kind and
// whether the user is signed in. The one table every AI surface reads.

import type { ErrorRecord } from '../api/errors';

const TITLES: Record<string, string> = {
  offline: "You're offline",
  no_api_key: "AI isn't set up yet",
  refusal: 'The model declined this passage',
  quota_exceeded: "This month's AI allowance is used up",
  plan_required: 'Not included in your plan',
  voice_quota_exceeded: "This month's tutor time is used up",
  guest_limit: "Today's free translations are used up",
  voice_unavailable: "The tutor isn't available",
  service_paused: 'AI is paused right now',
  update_required: 'This version needs an update',
  signed_out: "You've been signed out",
  account_suspended: 'This account is suspended',
};

const NO_BUTTON = new Set([
  'quota_exceeded',
  'plan_required',
  'voice_quota_exceeded',
  'voice_unavailable',
  'account_suspended',
]);

export type NoticeAction =
  | 'add-key'
  | 'sign-in'
  | 'sign-in-again'
  | 'create-account'
  | 'update'
  | 'retry'
  | 'other-model';

export interface NoticeButton {
  action: NoticeAction;
  label: string;
  primary?: boolean;
}

export interface NoticeContent {
  title: string;
  text: string;
  buttons: NoticeButton[];
}

export function noticeContent(
  error: ErrorRecord,
  signedIn: boolean,
  can: { retry: boolean; otherModel: boolean },
): NoticeContent {
  const guestSignedOut = error.kind === 'signed_out' && !signedIn;
  const title = guestSignedOut
    ? 'Sign in to use translations'
    : (TITLES[error.kind] ?? 'Translation unavailable');
  const text = guestSignedOut
    ? "Create a free Zorvane account to keep using translations and word meanings. Reading doesn't need one."
    : error.message;
  let buttons: NoticeButton[];
  if (error.kind === 'no_api_key') buttons = [{ action: 'add-key', label: 'Add API key', primary: true }];
  else if (error.kind === 'signed_out') {
    buttons = [
      signedIn
        ? { action: 'sign-in-again', label: 'Sign in again' }
        : { action: 'sign-in', label: 'Sign in' },
    ];
  } else if (error.kind === 'guest_limit') {
    buttons = [{ action: 'create-account', label: 'Create free account' }];
  } else if (error.kind === 'update_required') buttons = [{ action: 'update', label: 'Update now' }];
  else if (NO_BUTTON.has(error.kind)) buttons = [];
  else {
    buttons = [];
    if (can.retry) buttons.push({ action: 'retry', label: 'Retry' });
    if (can.otherModel && error.kind !== 'offline') {
      buttons.push({ action: 'other-model', label: 'Try another model' });
    }
  }
  return { title, text, buttons };
}
