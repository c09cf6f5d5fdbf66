export type ProxyMode = 'smart' | 'global' | 'advanced';

/** A program holding one of the core's ports. */
export interface CoreConflict {
  processName: string;
  /** 0 or null when unknown. */
  pid: number | null;
  service: string;
  protocol: string;
  address: string;
}

/** The core's reported state inside the settings snapshot and the "mihomo-status" event. */
export interface CoreStatus {
  ready: boolean;
  starting: boolean;
  error: string | null;
  errorId?: number;
  conflicts?: CoreConflict[];
}

/** The fields of `get_app_config` the window reads; the snapshot carries more. */
export interface AppConfigSnapshot {
  proxyMode?: string;
  core?: Partial<CoreStatus>;
  systemProxy?: boolean;
  startWithSystem?: boolean;
  autoConnect?: boolean;
  allowLan?: boolean;
  holdProxy?: boolean;
  currentProfile?: string;
  subscriptionAvailable?: boolean;
  subscriptionUpdatedAt?: number | null;
  /** The core controller's bearer secret. */
  secret?: string;
}

export interface AppState {
  proxyMode: ProxyMode;
  running: boolean;
  systemProxy: boolean;
  autoLaunch: boolean;
  autoConnect: boolean;
  coreStarting: boolean;
  coreError: string | null;
  coreErrorId: number;
  conflicts: CoreConflict[];
  allowLan: boolean;
  keepAlive: boolean;
  currentProfile: string;
  subscriptionAvailable: boolean;
  subscriptionUpdatedAt: number | null;
  /** The core controller's bearer secret; empty until a snapshot names it. */
  secret: string;
}

export interface UserInfo {
  username: string;
  true_name: string;
  traffic: { total: number; used: number };
  last_checkin: string;
  reg_date: string;
  balance: string;
  class: number;
  class_expire: string;
  node_speedlimit: unknown;
  node_connector: unknown;
  pc_sub: string;
  android_sub: string[];
  defaultProxy: string;
}

export interface Announcement {
  date: string;
  markdown: string;
}

/** A one-off message from the service, shown once per title. */
export interface Alert {
  title: string;
  content: string | null;
}

export interface PcAlert {
  show: boolean;
  title: string | null;
  content: string | null;
}

export interface CongestionEntry {
  text: string;
  color: string;
}

export interface BootstrapConfig {
  bootstrap: { width: number; height: number } | null;
  login: { bgImg: string; bgDesc: string } | null;
  nav: Array<{ desc: string; color: string; link: string }> | null;
  levelDesc: Record<string, string> | null;
}

/** How a failed service call affects the session. */
export type SessionFailure =
  | { kind: 'auth401' }
  | { kind: 'auth403'; message: string }
  | { kind: 'core' }
  | { kind: 'network'; message: string };
