// Stands in for lowlight's "common" grammar set at build time (see vite.config.ts): announcements
// register the few languages they highlight themselves.
export const grammars = {};
