import { memo } from 'react';
import { flagCode } from './flag';
import { flagImage } from './flagImages';

const SIZE = { small: 'h-[15px] w-5', large: 'h-6 w-8' } as const;

/** The flag of the country a node's name mentions, or a neutral flag; decorative beside the name. */
export const FlagIcon = memo(function FlagIcon({
  nodeName,
  size = 'small',
}: {
  nodeName: string;
  size?: keyof typeof SIZE;
}) {
  return (
    <img
      src={flagImage(flagCode(nodeName))}
      alt=""
      draggable={false}
      className={`${SIZE[size]} shrink-0 rounded-sm object-cover ring-1 ring-border`}
    />
  );
});
