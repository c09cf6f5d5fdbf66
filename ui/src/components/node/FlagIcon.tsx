import { Globe } from 'lucide-react';
import { memo } from 'react';
import { flagMark } from './flag';
import { flagImage } from './flagImages';

const BOX = { small: 'h-[15px] w-5', large: 'h-6 w-8' } as const;
const EMOJI_TEXT = { small: 'text-[13px]', large: 'text-xl' } as const;
const GLOBE = { small: 'h-3 w-3', large: 'h-4 w-4' } as const;

type Size = keyof typeof BOX;

/** A neutral mark in the flag's box: a node without a country, or no node at all. */
export function NeutralFlag({ size = 'small' }: { size?: Size }) {
  return (
    <span
      aria-hidden="true"
      className={`${BOX[size]} flex shrink-0 items-center justify-center rounded-sm bg-muted text-muted-foreground ring-1 ring-border`}
    >
      <Globe className={GLOBE[size]} />
    </span>
  );
}

/** The flag of the country a node's name gives, in a 4:3 box; decorative beside the name. */
export const FlagIcon = memo(function FlagIcon({ nodeName, size = 'small' }: { nodeName: string; size?: Size }) {
  const mark = flagMark(nodeName);
  const image = mark.kind === 'image' ? flagImage(mark.code) : null;
  if (image !== null) {
    return (
      <img
        src={image}
        alt=""
        draggable={false}
        className={`${BOX[size]} shrink-0 rounded-sm object-cover ring-1 ring-border`}
      />
    );
  }
  if (mark.kind === 'emoji') {
    return (
      <span aria-hidden="true" className={`${BOX[size]} ${EMOJI_TEXT[size]} flex shrink-0 items-center justify-center leading-none`}>
        {mark.emoji}
      </span>
    );
  }
  return <NeutralFlag size={size} />;
});
