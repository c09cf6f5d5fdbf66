import { useEffect, useState } from 'react';
import { NO_READING, openTrafficStream, type TrafficReading } from '../../lib/trafficStream';

/** The core's live rates while it runs; zero and not live otherwise. */
export function useTrafficReading(running: boolean, secret: string): TrafficReading {
  const [reading, setReading] = useState(NO_READING);
  const streaming = running && secret !== '';

  useEffect(() => {
    if (!streaming) return;
    const close = openTrafficStream({ secret, onReading: setReading });
    return () => {
      close();
      setReading(NO_READING);
    };
  }, [streaming, secret]);

  return streaming ? reading : NO_READING;
}
