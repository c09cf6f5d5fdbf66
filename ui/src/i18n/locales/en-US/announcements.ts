export default {
  title: 'Announcements',
  subtitle: 'Latest updates and promotions',
  empty: 'No announcements',
  latest: 'Latest',
  expand: 'Expand',
  collapse: 'Collapse',
  count: 'items',
} as const;
