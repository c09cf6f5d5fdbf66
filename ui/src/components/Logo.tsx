import { useId } from 'react';

/** The application's shield with its orbit, on the blue tile. */
export function Logo({ className = 'h-9 w-9' }: { className?: string }) {
  // Two logos on one page need their own gradient and mask names; SVG references want plain ids.
  const id = `logo${useId().replace(/[^A-Za-z0-9]/g, '')}`;
  return (
    <svg viewBox="24 24 464 464" className={className} aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id={`${id}-tile`} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#4a93ff" />
          <stop offset="1" stopColor="#1f5fd6" />
        </linearGradient>
        <mask id={`${id}-orbit`}>
          <rect width="512" height="512" fill="#fff" />
          <circle cx="256" cy="250" r="66" fill="none" stroke="#000" strokeWidth="36" />
          <circle cx="319" cy="187" r="30" fill="#000" />
        </mask>
      </defs>
      <rect x="24" y="24" width="464" height="464" rx="104" fill={`url(#${id}-tile)`} />
      <path
        d="M256 82 L394 133 V244 C394 331 337 397 256 430 C175 397 118 331 118 244 V133 Z"
        fill="#fff"
        mask={`url(#${id}-orbit)`}
      />
      <circle cx="319" cy="187" r="15" fill="#fff" />
    </svg>
  );
}
