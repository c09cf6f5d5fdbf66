import { memo } from 'react';

export interface Congestion {
  text: string;
  color: string;
}

/** The note for a node, if any; node names are arbitrary text, so "constructor" must not find Object's own member. */
export function congestionOf(map: Readonly<Record<string, Congestion>>, name: string): Congestion | undefined {
  return Object.prototype.hasOwnProperty.call(map, name) ? map[name] : undefined;
}

const LOOK = {
  line: 'block truncate text-xs',
  badge: 'inline-block h-5 max-w-[8rem] shrink-0 truncate rounded-md border bg-card px-1.5 text-xs font-medium leading-[18px]',
} as const;

/** The service's load note for a node, in the colour the service gave it: a line of text or an outlined badge. */
export const CongestionMark = memo(function CongestionMark({
  congestion,
  look = 'line',
}: {
  congestion: Congestion | undefined;
  look?: keyof typeof LOOK;
}) {
  if (!congestion) return null;
  const style = look === 'badge' ? { color: congestion.color, borderColor: congestion.color } : { color: congestion.color };
  return (
    <span dir="auto" className={LOOK[look]} style={style}>
      {congestion.text}
    </span>
  );
});
