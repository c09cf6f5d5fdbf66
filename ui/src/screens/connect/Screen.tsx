import { ConnectScreen } from './ConnectScreen';

export default ConnectScreen;
