import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../lib/backend';

const NONE: ReadonlySet<string> = new Set();

/** One node's latency by `test_delay`: milliseconds, or -1 when the test or the call fails. */
export async function measureDelay(name: string): Promise<number> {
  try {
    const delay = await invoke<unknown>('test_delay', { name });
    return typeof delay === 'number' && Number.isFinite(delay) ? delay : -1;
  } catch {
    return -1;
  }
}

/**
 * Latency tests of single nodes. Kept above the rows so a test survives its row scrolling out of a
 * virtual list, and a node already being tested is not tested twice.
 */
export function useNodeTests(onResult: (name: string, delay: number) => void): {
  testing: ReadonlySet<string>;
  test: (name: string) => void;
} {
  const [testing, setTesting] = useState(NONE);
  const running = useRef(new Set<string>());
  const report = useRef(onResult);
  useEffect(() => {
    report.current = onResult;
  });

  const test = useCallback((name: string) => {
    if (running.current.has(name)) return;
    running.current.add(name);
    setTesting(new Set(running.current));
    void measureDelay(name).then((delay) => {
      running.current.delete(name);
      setTesting(running.current.size === 0 ? NONE : new Set(running.current));
      report.current(name, delay);
    });
  }, []);

  return { testing, test };
}
