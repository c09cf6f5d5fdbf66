import type { LucideIcon } from 'lucide-react';
import { useId, type ReactNode } from 'react';

/** A titled group of settings. */
export function SettingsCard({
  icon: Icon,
  title,
  description,
  children,
  testId,
}: {
  icon: LucideIcon;
  title: string;
  description?: string;
  children: ReactNode;
  testId?: string;
}) {
  const titleId = useId();
  return (
    <section
      data-testid={testId}
      aria-labelledby={titleId}
      className="flex flex-col gap-4 rounded-xl border border-border bg-card p-5 shadow-sm"
    >
      <header className="flex items-center gap-3">
        <span className="rounded-lg bg-primary/10 p-2 text-primary">
          <Icon aria-hidden="true" className="h-4 w-4" />
        </span>
        <div className="min-w-0">
          <h2 id={titleId} className="font-semibold leading-tight">
            {title}
          </h2>
          {description && <p className="mt-0.5 text-sm text-muted-foreground">{description}</p>}
        </div>
      </header>
      {children}
    </section>
  );
}
