import { useTranslation } from 'react-i18next';
import { useNodeTests } from '../../components/node/useNodeTests';
import { Spinner } from '../../components/Spinner';
import { GroupPanel } from './GroupPanel';
import { GroupTabs, tabId } from './GroupTabs';
import { NoGroups } from './NoGroups';
import { RefreshButton } from './RefreshButton';
import { useProxiesScreen } from './useProxiesScreen';

/** Advanced routing: a node for every selector group of the running core, and latency tests of whole groups. */
export function ProxiesScreen() {
  const { t } = useTranslation();
  const screen = useProxiesScreen();
  const { testing, test } = useNodeTests(screen.recordDelay);
  const { groups, activeGroup } = screen;

  return (
    <section aria-labelledby="proxies-title" className="mx-auto flex h-full w-full max-w-5xl flex-col">
      <header className="flex shrink-0 items-center justify-between gap-4 px-6 pb-4 pt-6">
        <h1 id="proxies-title" className="text-xl font-semibold">
          {t('proxies.title')}
        </h1>
        <RefreshButton loading={screen.loading} onRefresh={screen.refresh} />
      </header>
      {activeGroup ? (
        <>
          <GroupTabs groups={groups} active={activeGroup.name} onSelect={screen.setActiveTab} />
          <GroupPanel
            group={activeGroup}
            labelledBy={tabId(groups.indexOf(activeGroup))}
            search={screen.search}
            onSearch={screen.setSearch}
            order={screen.order}
            onOrder={screen.setOrder}
            delays={screen.delays}
            congestion={screen.congestion}
            testing={testing}
            batch={screen.batch}
            switching={screen.switching}
            onChoose={screen.choose}
            onTest={test}
            onTestGroup={screen.testGroup}
            onStopTest={screen.cancelBatch}
          />
        </>
      ) : screen.loaded ? (
        <NoGroups loading={screen.loading} onRefresh={screen.refresh} />
      ) : (
        <div className="flex flex-1 items-center justify-center pb-16 text-primary">
          <Spinner className="h-6 w-6" />
        </div>
      )}
    </section>
  );
}
