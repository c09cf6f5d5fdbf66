import { AnnouncementsScreen } from './AnnouncementsScreen';

export default AnnouncementsScreen;
