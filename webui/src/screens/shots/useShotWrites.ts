import { useRef, useState } from 'react';
import { appApi } from '../../api/client';
import type { ShotDetail, ShotUpdate } from '../../api/types';
import { storedFields, type ShotFields } from './shotCard';

type Field = keyof ShotFields;

/**
 * The shot card's writes, each tracked until it ends. Picks are sent one
 * after another in the order they were made, so a later pick (the second of
 * two quick clicks) is never overtaken by an earlier one. Remembers what it
 * stored of the typed fields and which of them failed to store, and hands
 * over the writes under way.
 */
export function useShotWrites(shot: ShotDetail, refresh: () => Promise<unknown>, failedNotice: () => void) {
  const picks = useRef<Promise<unknown>>(Promise.resolve());
  const pending = useRef(new Set<Promise<boolean>>());
  const stored = useRef<ShotFields>(storedFields(shot));
  const [failed, setFailed] = useState<ReadonlySet<Field>>(new Set());
  const mark = (fields: Field[], on: boolean) =>
    setFailed((cur) => {
      const next = new Set(cur);
      for (const f of fields) {
        if (on) next.add(f);
        else next.delete(f);
      }
      return next;
    });

  /** Follows one write; a failure is shown and answered false. */
  const track = (work: Promise<unknown>, fields: Field[] = []): Promise<boolean> => {
    const done = work.then(
      () => {
        mark(fields, false);
        void refresh();
        return true;
      },
      () => {
        mark(fields, true);
        failedNotice();
        return false;
      },
    );
    pending.current.add(done);
    void done.finally(() => pending.current.delete(done));
    return done;
  };

  const save = (patch: ShotUpdate) => {
    const fields = (Object.keys(patch) as (keyof ShotUpdate)[]).filter((k): k is Field => k in stored.current);
    return track(
      appApi.shotUpdate(shot.id, patch).then(() => {
        stored.current = { ...stored.current, ...Object.fromEntries(fields.map((f) => [f, patch[f]])) };
      }),
      fields,
    );
  };

  const setPicks = (ids: string[]) => {
    const sent = picks.current.then(() => appApi.shotSetAssets(shot.id, ids.map((asset_id) => ({ asset_id }))));
    picks.current = sent.catch(() => undefined);
    return track(sent);
  };

  /** The writes under way, or null when there are none. */
  const settling = () => (pending.current.size > 0 ? Promise.allSettled([...pending.current]) : null);

  return { save, setPicks, stored, failed, pending, settling };
}
