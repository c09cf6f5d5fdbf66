import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ArrowUpDown } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../components/ui/Button';
import { SORT_ORDERS, type SortOrder } from './memberOrder';

/** The button and menu that choose the order of the listed members. */
export function SortMenu({ order, onChange }: { order: SortOrder; onChange: (order: SortOrder) => void }) {
  const { t } = useTranslation();
  const labels: Record<SortOrder, string> = {
    name: t('proxies.sortName'),
    delay: t('proxies.sortDelay'),
    congestion: t('proxies.sortCongestion'),
  };
  return (
    // Not modal: the rest of the window stays readable to screen readers while the menu is open.
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button variant="outline" className="h-9 shrink-0 px-3">
          <ArrowUpDown aria-hidden="true" className="h-4 w-4" />
          {t('proxies.sort')}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={6}
          className="z-40 min-w-[10rem] rounded-lg border border-border bg-card p-1 text-foreground shadow-lg"
        >
          <DropdownMenu.RadioGroup value={order} onValueChange={(value) => onChange(value as SortOrder)}>
            {SORT_ORDERS.map((option) => (
              <DropdownMenu.RadioItem
                key={option}
                value={option}
                className="flex cursor-default select-none items-center rounded-md px-2.5 py-1.5 text-sm outline-none data-[highlighted]:bg-muted"
              >
                {/* In a span of its own, so the space before the mark is not trimmed away as a flex item's edge. */}
                <span>
                  {labels[option]}
                  {option === order && <span aria-hidden="true">{' ✓'}</span>}
                </span>
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
