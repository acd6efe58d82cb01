/// <reference types="node" />
// A native side for the browser tier that lives in the test process: the page's bridge calls a
// Playwright binding, and the test answers each call by command name, in the shell's message
// format (replies, channel messages, events), in the order it produced them. The library and
// settings are kept as state so that screens see their own changes.

import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './browser';

export interface NativeCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  channels: Record<string, number>;
}

/** A handler returns the reply value, throws the error value, or returns HOLD to never answer. */
export type Handler = (args: Record<string, unknown>, call: NativeCall) => unknown;

export const HOLD = Symbol('hold');

export const UNSUPPORTED = { kind: 'unsupported', message: 'not available yet', retryable: false };

export class FakeNative {
  readonly calls: NativeCall[] = [];
  readonly violations: string[] = [];
  readonly pageErrors: string[] = [];
  page!: Page;
  private context!: BrowserContext;
  private closeChromium: (() => Promise<void>) | undefined;
  private delivering: Promise<unknown> = Promise.resolve();
  private readonly channelIndex = new Map<number, number>();

  constructor(readonly handlers: Record<string, Handler>) {}

  /**
   * Starts Chromium with the bridge installed; `init` runs before any page script and `prepare`
   * (routes, for example) before the page is opened.
   */
  async launch(
    origin: string,
    options: {
      init?: string;
      platform?: string;
      args?: string[];
      prepare?: (context: BrowserContext) => Promise<void>;
    } = {},
  ): Promise<Page> {
    const chromium = await launchChromium({ args: options.args, locale: 'en-US' });
    this.context = chromium.context;
    this.closeChromium = chromium.close;
    await this.context.exposeBinding('__zorvaneNative', (_source, text: string) => {
      this.receive(JSON.parse(text) as NativeCall);
    });
    await this.context.exposeBinding('__zorvaneViolation', (_source, text: string) => {
      this.violations.push(text);
    });
    const platform = options.platform
      ? `Object.defineProperty(Navigator.prototype, 'platform', { get: () => ${JSON.stringify(options.platform)} });`
      : '';
    await this.context.addInitScript({
      content: `${platform}
        window.webkit = { messageHandlers: { ipc: { postMessage: (text) => window.__zorvaneNative(text) } } };
        document.addEventListener('securitypolicyviolation', (e) =>
          window.__zorvaneViolation(e.violatedDirective + ' ' + e.blockedURI));
        ${options.init ?? ''}`,
    });
    await options.prepare?.(this.context);
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    this.page.on('pageerror', (error) => this.pageErrors.push(error.message));
    this.page.on('console', (message) => {
      if (message.type() === 'error') this.pageErrors.push(message.text());
    });
    await this.page.goto(`${origin}/`);
    return this.page;
  }

  async close(): Promise<void> {
    await this.closeChromium?.();
  }

  /** The argument objects of every call of a command so far. */
  sent(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async waitForCalls(cmd: string, count = 1, timeoutMs = 10_000): Promise<NativeCall[]> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.calls.filter((c) => c.cmd === cmd);
      if (found.length >= count) return found;
      if (Date.now() > deadline) {
        throw new Error(`waited for ${count} × ${cmd}; got ${found.length}: ${this.commandList()}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  commandList(): string {
    return this.calls.map((c) => c.cmd).join(', ');
  }

  emit(event: string, payload: unknown = null): Promise<unknown> {
    return this.deliver({ type: 'event', event, payload });
  }

  /** Sends the next message on a call's channel. */
  channel(call: NativeCall, key: string, message: unknown): Promise<unknown> {
    const id = call.channels[key];
    if (id === undefined) throw new Error(`${call.cmd} has no channel ${key}`);
    const index = this.channelIndex.get(id) ?? 0;
    this.channelIndex.set(id, index + 1);
    return this.deliver({ type: 'channel', id, index, message });
  }

  reply(call: NativeCall, outcome: { value: unknown } | { error: unknown }): Promise<unknown> {
    return 'error' in outcome
      ? this.deliver({ type: 'reply', id: call.id, ok: false, error: outcome.error })
      : this.deliver({ type: 'reply', id: call.id, ok: true, value: outcome.value ?? null });
  }

  private receive(call: NativeCall): void {
    call.channels ??= {};
    this.calls.push(call);
    const handler = this.handlers[call.cmd];
    if (!handler) {
      void this.reply(call, { error: `Command ${call.cmd} not found` });
      return;
    }
    let result: unknown;
    try {
      result = handler(call.args, call);
    } catch (error) {
      void this.reply(call, { error });
      return;
    }
    if (result === HOLD) return;
    Promise.resolve(result).then(
      (value) => (value === HOLD ? undefined : this.reply(call, { value })),
      (error: unknown) => this.reply(call, { error }),
    );
  }

  private deliver(message: unknown): Promise<unknown> {
    const text = JSON.stringify(message);
    this.delivering = this.delivering.then(() =>
      this.page
        .evaluate(
          (m) => (window as unknown as Bridged).__ZORVANE_IPC__?.deliver(m),
          text,
        )
        .catch(() => undefined),
    );
    return this.delivering;
  }
}

interface Bridged {
  __ZORVANE_IPC__?: { deliver(message: string): void };
}
