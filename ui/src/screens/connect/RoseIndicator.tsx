import { useEffect, useRef } from 'react';
import { BOX, CURVE_OPACITY, CURVE_STROKE, roseFrame } from './rose';

const PIXELS = 128;

function draw(context: CanvasRenderingContext2D, seconds: number, color: string): void {
  const { curve, dots } = roseFrame(seconds);
  context.clearRect(0, 0, BOX, BOX);
  context.fillStyle = color;
  context.strokeStyle = color;
  context.globalAlpha = CURVE_OPACITY;
  context.lineWidth = CURVE_STROKE;
  context.lineJoin = 'round';
  context.beginPath();
  curve.forEach(({ x, y }, i) => (i === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
  context.stroke();
  // Tail first, so the bright head is drawn over the fading trail.
  for (let i = dots.length - 1; i >= 0; i -= 1) {
    const dot = dots[i];
    context.globalAlpha = dot.opacity;
    context.beginPath();
    context.arc(dot.x, dot.y, dot.radius, 0, 2 * Math.PI);
    context.fill();
  }
  context.globalAlpha = 1;
}

/** The animated indicator shown while a connection changes, drawn in the text colour its class gives. */
export function RoseIndicator({ colorClass }: { colorClass: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext('2d');
    if (!element || !context) return;
    const color = getComputedStyle(element).color;
    const ratio = window.devicePixelRatio || 1;
    element.width = PIXELS * ratio;
    element.height = PIXELS * ratio;
    context.scale((PIXELS * ratio) / BOX, (PIXELS * ratio) / BOX);
    const still = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    const started = performance.now();
    let frame = 0;
    const paint = (now: number) => {
      draw(context, (now - started) / 1000, color);
      if (!still) frame = requestAnimationFrame(paint);
    };
    frame = requestAnimationFrame(paint);
    return () => cancelAnimationFrame(frame);
  }, [colorClass]);

  return <canvas ref={canvas} aria-hidden="true" className={`pointer-events-none absolute inset-0 h-32 w-32 ${colorClass}`} />;
}
