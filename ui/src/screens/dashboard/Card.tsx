import { useId, type ReactNode } from 'react';

/** One card of the dashboard grid: a titled section with a line under the title. */
export function Card({
  title,
  description,
  className = '',
  aside,
  children,
}: {
  title: string;
  description: string;
  className?: string;
  /** Shown at the right of the title. */
  aside?: ReactNode;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <section aria-labelledby={id} className={`min-w-0 rounded-xl border border-border bg-card p-4 shadow-sm ${className}`}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 id={id} className="text-sm font-semibold">
            {title}
          </h2>
          <p className="mt-0.5 truncate text-xs text-muted-foreground" title={description}>
            {description}
          </p>
        </div>
        {aside}
      </div>
      <div className="mt-4">{children}</div>
    </section>
  );
}

/** A label above its value; a value too long for its column wraps. */
export function Value({ label, icon, value, mono = false }: { label: string; icon?: ReactNode; value: string; mono?: boolean }) {
  return (
    <div className="min-w-0">
      <dt className="flex items-center gap-1.5 text-xs text-muted-foreground">
        {icon}
        {label}
      </dt>
      <dd className={`mt-1 break-words text-sm font-medium ${mono ? 'font-mono' : ''}`}>
        {value}
      </dd>
    </div>
  );
}
