// What /proc tells about a process tree: each member's role, its proportional set size and the CPU
// time it has used, including that of children it has reaped.
import { readdirSync, readFileSync } from 'node:fs';

const TICKS_PER_SECOND = 100;

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

// The fields after the command name, which may itself hold spaces and parentheses.
function statFields(pid) {
  const stat = read(`/proc/${pid}/stat`);
  return stat === null ? null : stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

function role(pid) {
  // The web engine's processes rewrite their command line into one string with spaces.
  const args = (read(`/proc/${pid}/cmdline`) ?? '').split(/[\0 ]/);
  if (args[0].endsWith('/mihomo')) return 'core';
  const type = args.find((each) => each.startsWith('--type='))?.slice('--type='.length);
  if (type === undefined) return args[0].split('/').pop() || `pid ${pid}`;
  const service = args.find((each) => each.startsWith('--utility-sub-type='))?.split('.').pop();
  return service ? `${type} (${service})` : type;
}

/** The members of the tree under `root`, root first. */
export function tree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(entry);
    if (fields !== null) parents.set(Number(entry), Number(fields[1]));
  }
  const members = [root];
  for (let index = 0; index < members.length; index += 1) {
    for (const [pid, parent] of parents) if (parent === members[index]) members.push(pid);
  }
  const roles = new Map();
  for (const pid of members.filter((each) => parents.has(each))) {
    // The zygote forks renderers without a new command line.
    roles.set(pid, roles.get(parents.get(pid)) === 'zygote' ? 'renderer' : role(pid));
  }
  return [...roles].map(([pid, name]) => ({ pid, role: name }));
}

/** Proportional and resident set size in MB; null once the process is gone. */
export function memory(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`);
  if (rollup === null) return null;
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
  return { pss: field('Pss'), rss: field('Rss') };
}

/** CPU seconds used by the process and the children it has waited for. */
export function cpuSeconds(pid) {
  const fields = statFields(pid);
  if (fields === null) return 0;
  // utime, stime, cutime, cstime: fields 14 to 17 of stat, counted from the pid.
  return fields.slice(11, 15).reduce((sum, each) => sum + Number(each), 0) / TICKS_PER_SECOND;
}

/**
 * Each member's CPU use over `seconds`, as a share of one core. A process gone meanwhile is not
 * counted; one started meanwhile counts whole.
 */
export async function cpuUse(root, seconds) {
  const before = new Map(tree(root).map(({ pid }) => [pid, cpuSeconds(pid)]));
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return tree(root).map(({ pid, role }) => ({ role, percent: (100 * (cpuSeconds(pid) - (before.get(pid) ?? 0))) / seconds }));
}
