import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import type { BackendObject } from '../../src/lib/bridge/webChannelTransport';

/** What a command answers: a value, a failure text, or nothing yet (the test answers it later). */
export type Answer = { value: unknown } | { failure: string } | 'hold';

export interface Call {
  command: string;
  args: Record<string, unknown>;
  answer(answer: Exclude<Answer, 'hold'>): void;
}

type Handlers<Args extends unknown[]> = Array<(...args: Args) => void>;

/**
 * Plays the Qt shell's channel object in the page, so the front end runs its real web-channel
 * transport against commands the test scripts.
 */
export function installScriptedShell() {
  const calls: Call[] = [];
  const replied: Handlers<[string, boolean, string]> = [];
  const emitted: Handlers<[string, string]> = [];
  let script: (command: string, args: Record<string, unknown>) => Answer = () => 'hold';

  const backend: BackendObject = {
    invoke(requestId, command, argsJson) {
      const call: Call = {
        command,
        args: JSON.parse(argsJson),
        answer(answer) {
          const ok = 'value' in answer;
          const payload = JSON.stringify(ok ? answer.value : answer.failure);
          // The shell replies asynchronously, never inside the call.
          setTimeout(() => replied.forEach((handler) => handler(requestId, ok, payload)));
        },
      };
      calls.push(call);
      const answer = script(command, call.args);
      if (answer !== 'hold') call.answer(answer);
    },
    replied: { connect: (handler) => void replied.push(handler) },
    emitted: { connect: (handler) => void emitted.push(handler) },
  };
  class QWebChannel {
    constructor(_transport: unknown, onReady: (channel: { objects: { backend: BackendObject } }) => void) {
      setTimeout(() => onReady({ objects: { backend } }));
    }
  }
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = QWebChannel;

  return {
    calls,
    callsOf: (command: string) => calls.filter((call) => call.command === command),
    /** Sets how commands answer from now on; calls already made keep their answers. */
    script(next: (command: string, args: Record<string, unknown>) => Answer) {
      script = next;
    },
    emit: (event: string, payload: unknown) => emitted.forEach((handler) => handler(event, JSON.stringify(payload))),
    reset() {
      calls.length = 0;
      script = () => 'hold';
    },
  };
}

/** A script from a table of answers by command; commands not in it wait. */
export function answers(table: Record<string, Answer>) {
  return (command: string) => table[command] ?? 'hold';
}

/**
 * The scripted shell for a test file: installed once (the page keeps its first transport), emptied
 * after each test together with what the test rendered and stored.
 */
export function scriptedShellPerTest(): ReturnType<typeof installScriptedShell> {
  const shell = installScriptedShell();
  afterEach(() => {
    cleanup();
    shell.reset();
    localStorage.clear();
  });
  return shell;
}
