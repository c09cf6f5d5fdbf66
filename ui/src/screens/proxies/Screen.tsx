import { ProxiesScreen } from './ProxiesScreen';

export default ProxiesScreen;
