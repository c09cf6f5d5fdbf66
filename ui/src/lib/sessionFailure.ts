import type { SessionFailure } from '../state/types';
import { failureMessage } from './errors';

const CORE_MARKS = ['127.0.0.1:4788', 'connection refused', 'mihomo'];
const SERVICE_ANSWER = /^CODE:(\d+):([\s\S]*)$/;

/** Sorts a failed call by what it means for the session; reads the back end's text before any mapping. */
export function classifySessionFailure(failure: unknown): SessionFailure {
  const text = failureMessage(failure) ?? '';
  const lower = text.toLowerCase();
  if (CORE_MARKS.some((mark) => lower.includes(mark))) return { kind: 'core' };
  const answer = SERVICE_ANSWER.exec(text);
  if (!answer) return { kind: 'network', message: text };
  const [, code, message] = answer;
  if (code === '401') return { kind: 'auth401' };
  if (code === '403') return { kind: 'auth403', message };
  return { kind: 'network', message };
}

/**
 * The service turned the credentials down (a 4xx answer), as opposed to being unreachable or failing
 * itself: only then is a remembered password wrong.
 */
export function credentialsRefused(failure: unknown): boolean {
  const answer = SERVICE_ANSWER.exec(failureMessage(failure) ?? '');
  if (!answer) return false;
  const code = Number(answer[1]);
  return code >= 400 && code < 500;
}
