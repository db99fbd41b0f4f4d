import { describe, expect, it } from 'vitest';
import type { Asset, Episode } from '../../api/types';
import { workbenchCounters } from './counters';

const asset = (kind: Asset['kind']) => ({ kind }) as Asset;
const episode = (shot_count: number) => ({ shot_count }) as Episode;

describe('workbench counters', () => {
  it('a new project reads zero everywhere and nothing pulses', () => {
    const counters = workbenchCounters(undefined, undefined, undefined);
    expect(counters.map((c) => c.value)).toEqual([0, 0, 0, 0, 0, 0]);
    expect(counters.some((c) => c.live)).toBe(false);
  });

  it('counts assets by kind, episodes, shots and active tasks', () => {
    const assets = [asset('character'), asset('character'), asset('scene'), asset('prop'), asset('voice')];
    const counters = workbenchCounters(assets, [episode(3), episode(4)], 2);
    expect(counters.map((c) => [c.label, c.value])).toEqual([
      ['assets.kinds.character', 2],
      ['assets.kinds.scene', 1],
      ['assets.kinds.prop', 1],
      ['nav.episodes', 2],
      ['nav.shots', 7],
      ['workbench.activeTasks', 2],
    ]);
    expect(counters[5].live).toBe(true);
  });
});
