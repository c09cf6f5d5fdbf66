import type { UserInfo } from '../state/types';

const BYTES_PER_GB = 1024 ** 3;

export interface AccountNumbers {
  /** The plan's label, "—" when the service names none; null when the account has no class. */
  plan: string | null;
  /** The expiry date without its time; null when the account has none. */
  expires: string | null;
  used: string;
  total: string;
  /** How full the bar is, 0 to 100; null when there is no total to measure against. */
  percent: number | null;
}

function gigabytes(bytes: number): string {
  return (Number.isFinite(bytes) ? bytes / BYTES_PER_GB : 0).toFixed(1);
}

/** The plan label the service gives for a class ("l" and the class number), or "—". */
export function planLabel(accountClass: number, levelDesc: Record<string, string> | null | undefined): string {
  return levelDesc?.[`l${accountClass}`] || '—';
}

/** What the account card and the onboarding summary show of an account. */
export function accountNumbers(account: UserInfo, levelDesc: Record<string, string> | null | undefined): AccountNumbers {
  const used = account.traffic?.used ?? 0;
  const total = account.traffic?.total ?? 0;
  const expiry = typeof account.class_expire === 'string' ? account.class_expire : '';
  return {
    plan: typeof account.class === 'number' ? planLabel(account.class, levelDesc) : null,
    expires: expiry === '' ? null : expiry.split(' ')[0],
    used: gigabytes(used),
    total: gigabytes(total),
    percent: total > 0 ? Math.min(Math.round((used / total) * 100), 100) : null,
  };
}
