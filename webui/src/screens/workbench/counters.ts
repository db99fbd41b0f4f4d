import type { Asset, Episode } from '../../api/types';

export interface Counter {
  label: string;
  value: number;
  live?: boolean;
}

/** The six counters, in order; lists still loading count as empty. */
export function workbenchCounters(assets: Asset[] | undefined, episodes: Episode[] | undefined, active: number | undefined): Counter[] {
  const ofKind = (kind: string) => (assets ?? []).filter((a) => a.kind === kind).length;
  const shots = (episodes ?? []).reduce((sum, e) => sum + Number(e.shot_count ?? 0), 0);
  const tasks = Number(active ?? 0);
  return [
    { label: 'assets.kinds.character', value: ofKind('character') },
    { label: 'assets.kinds.scene', value: ofKind('scene') },
    { label: 'assets.kinds.prop', value: ofKind('prop') },
    { label: 'nav.episodes', value: (episodes ?? []).length },
    { label: 'nav.shots', value: shots },
    { label: 'workbench.activeTasks', value: tasks, live: tasks > 0 },
  ];
}
