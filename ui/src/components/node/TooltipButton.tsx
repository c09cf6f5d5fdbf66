import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Tooltip } from '../ui/Tooltip';

/** A small icon button whose label is both its tooltip and its accessible name. */
export function TooltipButton({
  label,
  side = 'top',
  children,
  className = '',
  ...button
}: {
  label: string;
  side?: 'top' | 'left';
  children: ReactNode;
} & Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'aria-label' | 'type'>) {
  return (
    <Tooltip content={label} side={side}>
      <button
        type="button"
        aria-label={label}
        className={`inline-flex shrink-0 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary disabled:pointer-events-none disabled:opacity-50 ${className}`}
        {...button}
      >
        {children}
      </button>
    </Tooltip>
  );
}
