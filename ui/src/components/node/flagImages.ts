// Only the flags a node name can give (and the neutral one) are shipped, not the whole set.
const IMAGES = import.meta.glob<string>(
  '/node_modules/flag-icons/flags/4x3/{tw,jp,hk,sg,us,kr,gb,de,fr,ca,au,in,br,ru,th,vn,my,ph,id,xx}.svg',
  { eager: true, query: '?url', import: 'default' },
);

function imageOf(code: string): string | undefined {
  return IMAGES[`/node_modules/flag-icons/flags/4x3/${code}.svg`];
}

const NEUTRAL = imageOf('xx') ?? '';

/** Address of the 4:3 flag image for a code from `flagCode`, or of the neutral flag for null. */
export function flagImage(code: string | null): string {
  return (code !== null && imageOf(code)) || NEUTRAL;
}

