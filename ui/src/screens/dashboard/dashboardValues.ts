import { accountNumbers, planLabel } from '../../frame/accountCard';
import { dateTimeFormat, isDateTime } from '../../lib/dateTimeFormat';
import type { UserInfo } from '../../state/types';

export const NO_VALUE = '—';
export const DEFAULT_PORTS = { http: 4780, socks: 4781 } as const;
// Past this share the traffic bar turns red.
const TRAFFIC_WARNING_PERCENT = 90;

export interface AccountValues {
  name: string | null;
  plan: string;
  balance: string;
  expires: string;
  traffic: string;
  /** The traffic bar, when the account has a total to measure against. */
  bar: { percent: number; exhausted: boolean } | null;
}

const NO_ACCOUNT: AccountValues = {
  name: null,
  plan: NO_VALUE,
  balance: NO_VALUE,
  expires: NO_VALUE,
  traffic: NO_VALUE,
  bar: null,
};

function nonEmptyText(value: unknown): string | null {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/** What the dashboard's account card shows, "—" for each value the account lacks. */
export function accountValues(account: UserInfo | null, levelDesc: Record<string, string> | null | undefined): AccountValues {
  if (!account) return NO_ACCOUNT;
  const numbers = accountNumbers(account, levelDesc);
  const balance = nonEmptyText(account.balance);
  return {
    name: nonEmptyText(account.true_name),
    plan: typeof account.class === 'number' ? planLabel(account.class, levelDesc) : NO_VALUE,
    balance: balance === null ? NO_VALUE : `¥${balance}`,
    expires: nonEmptyText(account.class_expire) ?? NO_VALUE,
    traffic: `${numbers.used} / ${numbers.total} GB`,
    bar: numbers.percent === null ? null : { percent: numbers.percent, exhausted: numbers.percent > TRAFFIC_WARNING_PERCENT },
  };
}

function portOf(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 && value <= 65535 ? value : fallback;
}

/** The listening ports of the running core's configuration, the defaults for what it does not say. */
export function listeningPorts(config: unknown): { http: number; socks: number } {
  if (typeof config !== 'object' || config === null) return DEFAULT_PORTS;
  const { port, 'socks-port': socksPort } = config as Record<string, unknown>;
  return { http: portOf(port, DEFAULT_PORTS.http), socks: portOf(socksPort, DEFAULT_PORTS.socks) };
}

/** The core's version as `get_clash_version` gave it, "—" when it gave none. */
export function versionText(value: unknown): string {
  return nonEmptyText(value) ?? NO_VALUE;
}

const UPDATE_TIME: Intl.DateTimeFormatOptions = {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
};

/** When the node list was last updated, in the interface language; null without a usable time. */
export function updatedAtText(time: number | null, language: string): string | null {
  if (!isDateTime(time) || time < 0) return null;
  return dateTimeFormat(language, UPDATE_TIME).format(time);
}
