import { describe, expect, it } from 'vitest';
import { barHeight, periodDays, readUsageItems, usageBars, usageScale, usageTotal, type UsageEntry } from './usageBars';

// Local noon, so no time zone moves "today" to another date.
const NOW = new Date(2026, 11, 17, 12, 0, 0);
const daysAgo = (n: number) => {
  const d = new Date(2026, 11, 17 - n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

describe('bar heights', () => {
  it.each([
    ['the tallest bar', 500, 500, 70],
    ['a tenth of the tallest', 50, 500, 7],
    ['a hundredth of the tallest', 5, 500, 2],
    ['nothing spent', 0, 1, 2],
    ['a half', 1, 2, 35],
  ])('%s: %i of %i → %i px', (_what, credits, tallest, px) => {
    expect(barHeight(credits, tallest)).toBe(px);
  });

  it('scales to the biggest bar, at least 1', () => {
    const bars = usageBars([{ day: daysAgo(0), credits: 500 }, { day: daysAgo(3), credits: 50 }], 'month', NOW);
    const tallest = usageScale(bars);
    expect(tallest).toBe(500);
    expect(bars.map((b) => barHeight(b.credits, tallest)).filter((h) => h > 2)).toEqual([7, 70]);
    expect(usageScale(usageBars([], 'month', NOW))).toBe(1);
  });
});

describe('thirty days', () => {
  it('draws 30 empty bars, today last, labelled every fifth day', () => {
    const bars = usageBars([], 'month', NOW);
    expect(bars).toHaveLength(30);
    expect(bars[29]).toEqual({ key: '2026-12-17', label: '12-17', credits: 0 });
    expect(bars[0].key).toBe('2026-11-18');
    expect(bars.filter((b) => b.label).map((b) => b.label)).toEqual(['11-22', '11-27', '12-02', '12-07', '12-12', '12-17']);
    expect(usageTotal(bars)).toBe(0);
  });

  it.each<[string, UsageEntry[], Record<string, number>, number]>([
    ['adds two entries of one day', [{ day: daysAgo(2), credits: 30 }, { day: daysAgo(2), credits: 12 }], { [daysAgo(2)]: 42 }, 42],
    ['drops a day older than 30', [{ day: daysAgo(30), credits: 9 }, { day: daysAgo(29), credits: 4 }], { [daysAgo(29)]: 4 }, 4],
    ['crosses a month and a year', [{ day: '2026-11-30', credits: 5 }, { day: '2026-12-01', credits: 6 }], { '2026-11-30': 5, '2026-12-01': 6 }, 11],
  ])('%s', (_what, entries, spent, total) => {
    const bars = usageBars(entries, 'month', NOW);
    expect(Object.fromEntries(bars.filter((b) => b.credits).map((b) => [b.key, b.credits]))).toEqual(spent);
    expect(usageTotal(bars)).toBe(total);
  });
});

describe('twelve months', () => {
  it('draws the months up to this one with YY-MM labels', () => {
    const bars = usageBars([], 'year', NOW);
    expect(bars.map((b) => b.key)).toEqual([
      '2026-01', '2026-02', '2026-03', '2026-04', '2026-05', '2026-06',
      '2026-07', '2026-08', '2026-09', '2026-10', '2026-11', '2026-12',
    ]);
    expect(bars[11].label).toBe('26-12');
  });

  it('sums days by month and leaves out the same month one year back', () => {
    const bars = usageBars(
      [
        { day: '2025-12-20', credits: 800 },
        { day: '2026-01-03', credits: 10 },
        { day: '2026-01-28', credits: 5 },
        { day: '2026-12-17', credits: 100 },
      ],
      'year',
      NOW,
    );
    expect(bars[0]).toEqual({ key: '2026-01', label: '26-01', credits: 15 });
    expect(bars[11].credits).toBe(100);
    expect(usageTotal(bars)).toBe(115);
  });

  it('reaches back across a year end from January', () => {
    const bars = usageBars([], 'year', new Date(2027, 0, 5, 12));
    expect([bars[0].key, bars[10].key, bars[11].key]).toEqual(['2026-02', '2026-12', '2027-01']);
  });
});

describe('reading the summary', () => {
  it.each<[string, unknown, UsageEntry[]]>([
    ['a missing list', { total_credits: 0 }, []],
    ['no object at all', null, []],
    ['a list that is not one', { items: 'x' }, []],
    ['entries as sent', { items: [{ day: '2026-12-01', credits: 3 }] }, [{ day: '2026-12-01', credits: 3 }]],
    ['credits as text', { items: [{ day: '2026-12-01', credits: '7' }] }, [{ day: '2026-12-01', credits: 7 }]],
    ['unreadable credits', { items: [{ day: '2026-12-01', credits: 'lots' }] }, [{ day: '2026-12-01', credits: 0 }]],
    ['entries without a day', { items: [{ credits: 3 }, { day: '12/01', credits: 3 }, 5] }, []],
  ])('%s', (_what, summary, entries) => {
    expect(readUsageItems(summary)).toEqual(entries);
  });

  it.each([
    ['month', 30],
    ['year', 365],
  ] as const)('%s asks for %i days', (period, days) => {
    expect(periodDays(period)).toBe(days);
  });
});
