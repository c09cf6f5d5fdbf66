import { useTranslation } from 'react-i18next';
import { Card, Value } from './Card';

/** The ports card: where the core's HTTP and SOCKS5 proxies listen. */
export function PortsCard({ ports }: { ports: { http: number; socks: number } }) {
  const { t } = useTranslation();
  return (
    <Card title={t('dashboard.listeningPorts')} description={t('dashboard.localProxyEndpoints')}>
      <dl className="grid grid-cols-2 gap-4">
        <Value label="HTTP" value={`127.0.0.1:${ports.http}`} mono />
        <Value label="SOCKS5" value={`127.0.0.1:${ports.socks}`} mono />
      </dl>
    </Card>
  );
}
