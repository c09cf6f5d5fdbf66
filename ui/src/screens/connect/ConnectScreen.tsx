import { useNodeTests } from '../../components/node/useNodeTests';
import { useScreenNavigation } from '../navigation';
import { AdvancedConfirmDialog } from './AdvancedConfirmDialog';
import { ConnectButton } from './ConnectButton';
import { ConnectNotices } from './ConnectNotices';
import { ModeCard } from './ModeCard';
import { NodePicker } from './NodePicker';
import { UpdateNodesButton } from './UpdateNodesButton';
import { useConnectScreen } from './useConnectScreen';

const NO_NODES: never[] = [];

/** The home screen: connect, choose the mode, choose and test a node, update the node list. */
export function ConnectScreen() {
  const screen = useConnectScreen();
  const navigate = useScreenNavigation();
  const { testing, test } = useNodeTests(screen.recordDelay);
  const { app, action, busy } = screen;
  const switchingNode = action?.kind === 'switching' ? action.node : null;
  const updating = action?.kind === 'updating';

  return (
    <>
      <div className="mx-auto flex w-full max-w-md flex-col items-center gap-6 px-4 py-8">
        <ConnectButton
          state={screen.displayState}
          connected={screen.connected}
          disabled={busy}
          onToggle={screen.toggleConnection}
        />
        <ModeCard
          mode={screen.mode}
          changing={action?.kind === 'changingMode'}
          disabled={!app.running || busy}
          onChoose={screen.chooseMode}
        />
        <div className="flex w-full flex-col items-end gap-1.5">
          <NodePicker
            nodes={screen.selection?.nodes ?? NO_NODES}
            selected={screen.selection?.selected ?? null}
            advanced={screen.advanced}
            loading={screen.loading}
            switchingNode={switchingNode}
            updating={updating}
            disabled={screen.pickerDisabled}
            open={screen.pickerOpen}
            onOpenChange={screen.setPickerOpen}
            delays={screen.delays}
            congestion={screen.congestion}
            testing={testing}
            onChoose={screen.chooseNode}
            onTest={test}
            onUpdateNodeList={screen.updateNodeList}
          />
          <UpdateNodesButton updating={updating} disabled={busy} onUpdate={screen.updateNodeList} />
        </div>
        <ConnectNotices
          running={app.running}
          coreStarting={app.coreStarting}
          coreError={app.coreError}
          subscriptionAvailable={app.subscriptionAvailable}
          loading={screen.loading}
          loadError={screen.loadError}
          advanced={screen.advanced}
          busy={busy}
          restarting={action?.kind === 'restarting'}
          onRetryCore={screen.retryCore}
          onOpenProxies={navigate ? () => navigate('proxies') : null}
        />
      </div>
      <AdvancedConfirmDialog
        open={screen.confirmingAdvanced}
        changing={action?.kind === 'changingMode'}
        busy={busy}
        onCancel={screen.cancelAdvanced}
        onConfirm={screen.confirmAdvanced}
      />
    </>
  );
}
