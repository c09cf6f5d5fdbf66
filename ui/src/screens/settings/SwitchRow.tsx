import * as Switch from '@radix-ui/react-switch';
import { useId } from 'react';
import { Spinner } from '../../components/Spinner';

/** One setting: its name and what it does, and a switch that is disabled while its change runs. */
export function SwitchRow({
  label,
  description,
  checked,
  busy,
  onChange,
  testId,
}: {
  label: string;
  description: string;
  checked: boolean;
  busy: boolean;
  onChange: (enabled: boolean) => void;
  testId: string;
}) {
  const id = useId();
  return (
    <div className="flex items-center gap-4 py-3 first:pt-0 last:pb-0" aria-busy={busy || undefined}>
      <div className="min-w-0 flex-1">
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        <p id={`${id}-description`} className="text-xs leading-relaxed text-muted-foreground">
          {description}
        </p>
      </div>
      {busy && <Spinner className="h-4 w-4 shrink-0 text-muted-foreground" />}
      <Switch.Root
        id={id}
        data-testid={testId}
        checked={checked}
        disabled={busy}
        onCheckedChange={onChange}
        aria-describedby={`${id}-description`}
        className="relative inline-flex h-6 w-11 shrink-0 cursor-pointer items-center rounded-full border-2 border-transparent bg-[#a1a1aa] transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2 focus-visible:ring-offset-card disabled:cursor-not-allowed disabled:opacity-60 data-[state=checked]:bg-primary dark:bg-[#4a5568] dark:data-[state=checked]:bg-primary"
      >
        <Switch.Thumb className="pointer-events-none block h-5 w-5 rounded-full bg-white shadow-sm transition-transform data-[state=checked]:translate-x-5 data-[state=unchecked]:translate-x-0" />
      </Switch.Root>
    </div>
  );
}
