import { memo } from 'react';

export interface Congestion {
  text: string;
  color: string;
}

/** The service's load note for a node, in the colour the service gave it. */
export const CongestionMark = memo(function CongestionMark({ congestion }: { congestion: Congestion | undefined }) {
  if (!congestion) return null;
  return (
    <span dir="auto" className="block truncate text-xs" style={{ color: congestion.color }}>
      {congestion.text}
    </span>
  );
});
