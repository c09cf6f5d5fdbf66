import { LogsScreen } from './LogsScreen';

export default LogsScreen;
