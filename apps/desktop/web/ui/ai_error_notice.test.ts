import { describe, expect, it } from 'vitest';
import { noticeContent } from './ai_error_notice';

const record = (kind: string) => ({ kind, message: `message of ${kind}`, retryable: false });
const both = { retry: true, otherModel: true };
const labels = (kind: string, signedIn: boolean, can = both) =>
  noticeContent(record(kind), signedIn, can).buttons.map((b) => b.label);

describe('AI error notice', () => {
  it.each([
    ['offline', false, "You're offline", ['Retry']],
    ['no_api_key', true, "AI isn't set up yet", ['Add API key']],
    ['refusal', true, 'The model declined this passage', ['Retry', 'Try another model']],
    ['quota_exceeded', true, "This month's AI allowance is used up", []],
    ['plan_required', true, 'Not included in your plan', []],
    ['voice_quota_exceeded', true, "This month's tutor time is used up", []],
    ['voice_unavailable', true, "The tutor isn't available", []],
    ['account_suspended', true, 'This account is suspended', []],
    ['guest_limit', false, "Today's free translations are used up", ['Create free account']],
    ['service_paused', true, 'AI is paused right now', ['Retry', 'Try another model']],
    ['update_required', true, 'This version needs an update', ['Update now']],
    ['signed_out', true, "You've been signed out", ['Sign in again']],
    ['signed_out', false, 'Sign in to use translations', ['Sign in']],
    ['internal', false, 'Translation unavailable', ['Retry', 'Try another model']],
  ])('%s, signed in %s: %s with %o', (kind, signedIn, title, buttons) => {
    const content = noticeContent(record(kind), signedIn, both);
    expect(content.title).toBe(title);
    expect(content.buttons.map((b) => b.label)).toEqual(buttons);
  });

  it('tells a guest who was signed out to create an account instead of the message', () => {
    expect(noticeContent(record('signed_out'), false, both).text).toBe(
      "Create a free Zorvane account to keep using translations and word meanings. Reading doesn't need one.",
    );
    expect(noticeContent(record('signed_out'), true, both).text).toBe('message of signed_out');
  });

  it('offers only the actions whose callbacks are given', () => {
    expect(labels('network', true, { retry: true, otherModel: false })).toEqual(['Retry']);
    expect(labels('network', true, { retry: false, otherModel: false })).toEqual([]);
  });
});
