// Geometry of the connecting indicator, in a 100-unit box: dots running along a four-petal rose.

export const BOX = 100;
const CENTRE = BOX / 2;
const DOTS = 140;
const RUN_SECONDS = 2.4;
const TURN_SECONDS = 22.5;
const PULSE_SECONDS = 4.3;
const TRAIL_TURNS = 0.45;
const SCALE = 3.25;
const HEAD_RADIUS = 3.6;
const TAIL_RADIUS = 0.9;
const TAIL_OPACITY = 0.04;
const CURVE_SAMPLES = 240;
export const CURVE_OPACITY = 0.1;
export const CURVE_STROKE = 4.6;

export interface Dot {
  x: number;
  y: number;
  radius: number;
  opacity: number;
}

export interface Point {
  x: number;
  y: number;
}

const TAU = 2 * Math.PI;

function pulse(seconds: number): number {
  return 0.52 + (0.48 * (Math.sin((TAU * seconds) / PULSE_SECONDS + 0.55) + 1)) / 2;
}

function petalSize(seconds: number): number {
  const p = pulse(seconds);
  return (9.2 + 0.6 * p) * (0.72 + 0.28 * p);
}

function rosePoint(theta: number, size: number, rotation: number): Point {
  const r = SCALE * size * Math.cos(2 * theta);
  const angle = theta + rotation;
  return { x: CENTRE + r * Math.cos(angle), y: CENTRE + r * Math.sin(angle) };
}

/** The figure at a moment: the faint whole curve and the dots from head to tail. */
export function roseFrame(seconds: number): { curve: Point[]; dots: Dot[] } {
  const size = petalSize(seconds);
  // The whole figure turns backwards while the dots run forwards.
  const rotation = (-TAU * seconds) / TURN_SECONDS;
  const head = (TAU * seconds) / RUN_SECONDS;
  const curve = Array.from({ length: CURVE_SAMPLES + 1 }, (_, i) =>
    rosePoint((TAU * i) / CURVE_SAMPLES, size, rotation),
  );
  const dots = Array.from({ length: DOTS }, (_, i) => {
    const along = i / (DOTS - 1);
    return {
      ...rosePoint(head - TAU * TRAIL_TURNS * along, size, rotation),
      radius: HEAD_RADIUS - (HEAD_RADIUS - TAIL_RADIUS) * along,
      opacity: 1 - (1 - TAIL_OPACITY) * along,
    };
  });
  return { curve, dots };
}
