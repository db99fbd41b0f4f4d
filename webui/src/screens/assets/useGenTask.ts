import { useEffect, useState } from 'react';
import { appApi } from '../../api/client';
import { watchStep, type WatchState } from './imageSet';

export const WATCH_INTERVAL_MS = 2_500;

/**
 * Follows one generation task until it has `wanted` pictures, succeeds,
 * fails or is canceled. Failed requests are asked again; changing the task
 * or leaving drops answers still under way. Without a task it never ends.
 */
export function watchGenTaskResult(taskId: string | undefined, wanted: number): WatchState {
  const [state, setState] = useState<WatchState>({ takes: [], failed: false, done: false });
  useEffect(() => {
    setState({ takes: [], failed: false, done: false });
    if (!taskId) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      try {
        const next = watchStep(await appApi.genTaskResult(taskId), wanted);
        if (!live) return;
        setState(next);
        if (next.done) return;
      } catch {
        if (!live) return;
      }
      timer = setTimeout(ask, WATCH_INTERVAL_MS);
    };
    void ask();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [taskId, wanted]);
  return state;
}
