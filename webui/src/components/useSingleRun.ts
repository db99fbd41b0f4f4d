import { useCallback, useRef, useState } from 'react';

/**
 * A busy flag and a runner that starts its work only while no earlier run is
 * under way. The guard is a ref, not state: a second click that lands before
 * the button is drawn disabled must not send a second (paid) request. The flag
 * is for drawing the button busy.
 */
export function useSingleRun(): [busy: boolean, run: (work: () => Promise<unknown>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (work: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
