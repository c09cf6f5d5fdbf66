import type { ComponentProps } from 'react';

const VARIANTS = {
  primary: 'bg-primary text-white hover:bg-primary/90',
  outline: 'border border-border bg-card text-foreground hover:bg-muted',
  destructive: 'bg-destructive text-white hover:bg-destructive/90',
} as const;

export function Button({
  variant = 'primary',
  className = '',
  ...props
}: ComponentProps<'button'> & { variant?: keyof typeof VARIANTS }) {
  return (
    <button
      type="button"
      className={`inline-flex items-center justify-center gap-2 rounded-lg px-4 py-2 text-sm font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none disabled:opacity-50 ${VARIANTS[variant]} ${className}`}
      {...props}
    />
  );
}
