// Only the flags a node name can give are shipped, not the whole set.
const IMAGES = import.meta.glob<string>(
  '/node_modules/flag-icons/flags/4x3/{tw,jp,hk,sg,us,kr,gb,de,fr,ca,au,in,br,ru,th,vn,my,ph,id}.svg',
  { eager: true, query: '?url', import: 'default' },
);

/** Address of the 4:3 flag image for a code from `flagCode`, or null for a code not shipped. */
export function flagImage(code: string): string | null {
  return IMAGES[`/node_modules/flag-icons/flags/4x3/${code}.svg`] ?? null;
}
