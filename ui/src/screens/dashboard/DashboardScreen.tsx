import { useTranslation } from 'react-i18next';
import { ScreenHeader } from '../../components/ScreenHeader';
import { UpdateCard } from '../../components/update/UpdateCard';
import { useSession } from '../../state/session';
import { useAccountFeed } from '../../state/useAccountFeed';
import { AboutCard } from './AboutCard';
import { AccountSummary } from './AccountSummary';
import { CoreCard } from './CoreCard';
import { NodeListCard } from './NodeListCard';
import { PortsCard } from './PortsCard';
import { StatusPill } from './StatusPill';
import { TrafficCard } from './TrafficCard';
import { useDashboard } from './useDashboard';

/** The dashboard: the account, the core and its ports, the node list's age, the versions and the live rates. */
export function DashboardScreen() {
  const { t } = useTranslation();
  const { bootstrap } = useSession();
  const { account } = useAccountFeed();
  const dashboard = useDashboard();
  const { app } = dashboard;

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-6 px-6 py-6">
      <ScreenHeader title={t('dashboard.title')} subtitle={t('dashboard.subtitle')}>
        <StatusPill running={app.running} />
      </ScreenHeader>
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <AccountSummary account={account} levelDesc={bootstrap?.levelDesc} className="lg:col-span-2" />
        <CoreCard running={app.running} restarting={dashboard.restarting} onRestart={dashboard.restart} />
        <PortsCard ports={dashboard.ports} />
        <NodeListCard updatedAt={app.subscriptionUpdatedAt} known={dashboard.known} className="lg:col-span-2" />
        {/* The update card, when one is offered, follows the about card in this row; alone, the about card takes the whole row. */}
        <div className="contents">
          <AboutCard coreVersion={dashboard.coreVersion} className="lg:col-span-2 lg:last:col-span-3" />
          <UpdateCard />
        </div>
        <TrafficCard reading={dashboard.reading} className="lg:col-span-3" />
      </div>
      <footer className="text-center text-xs text-muted-foreground">
        {t('dashboard.copyright', { year: new Date().getFullYear() })} · {t('about.guiDesc')}
      </footer>
    </div>
  );
}
