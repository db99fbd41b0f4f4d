/**
 * The credit-usage chart as plain data: the service's daily spending grouped
 * into one bar a day (last 30 days) or one bar a month (last 12 months) on the
 * user's local calendar, and each bar's height in pixels.
 */

export type UsagePeriod = 'month' | 'year';

export interface UsageEntry {
  day: string;
  credits: number;
}

export interface UsageBar {
  /** YYYY-MM-DD for a day, YYYY-MM for a month. */
  key: string;
  /** Text under the bar; empty for unlabelled days. */
  label: string;
  credits: number;
}

/** Height of the tallest bar, in pixels. */
export const BAR_MAX_PX = 70;
/** Every bar keeps at least this height, so an empty day still shows. */
export const BAR_MIN_PX = 2;

const DAY_MS = 86_400_000;

/** Days of spending asked of the service for a period. */
export const periodDays = (period: UsagePeriod): 30 | 365 => (period === 'month' ? 30 : 365);

/**
 * Reads the `items` of a usage summary leniently: a missing or malformed list
 * is empty, entries without a YYYY-MM-DD day are dropped, a credit count that
 * is not a finite number counts as 0.
 */
export function readUsageItems(summary: unknown): UsageEntry[] {
  const items = summary && typeof summary === 'object' ? (summary as { items?: unknown }).items : undefined;
  if (!Array.isArray(items)) return [];
  const entries: UsageEntry[] = [];
  for (const item of items) {
    if (!item || typeof item !== 'object') continue;
    const { day, credits } = item as { day?: unknown; credits?: unknown };
    if (typeof day !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(day)) continue;
    const n = typeof credits === 'number' ? credits : Number(credits);
    entries.push({ day, credits: Number.isFinite(n) ? n : 0 });
  }
  return entries;
}

const two = (n: number) => String(n).padStart(2, '0');
const dayKey = (d: Date) => `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
const monthKey = (d: Date) => dayKey(d).slice(0, 7);

function sumBy(entries: UsageEntry[], key: (e: UsageEntry) => string): Map<string, number> {
  const sums = new Map<string, number>();
  for (const e of entries) sums.set(key(e), (sums.get(key(e)) ?? 0) + e.credits);
  return sums;
}

/** The period's bars, oldest first, for the local calendar at `now`. */
export function usageBars(entries: UsageEntry[], period: UsagePeriod, now: Date): UsageBar[] {
  const byDay = sumBy(entries, (e) => e.day);
  const bars: UsageBar[] = [];
  if (period === 'month') {
    for (let n = 29; n >= 0; n--) {
      const key = dayKey(new Date(now.getTime() - n * DAY_MS));
      bars.push({ key, label: n % 5 === 0 ? key.slice(5) : '', credits: byDay.get(key) ?? 0 });
    }
    return bars;
  }
  const byMonth = sumBy(entries, (e) => e.day.slice(0, 7));
  for (let n = 11; n >= 0; n--) {
    const key = monthKey(new Date(now.getFullYear(), now.getMonth() - n, 1));
    bars.push({ key, label: key.slice(2), credits: byMonth.get(key) ?? 0 });
  }
  return bars;
}

/** The value a full-height bar stands for: the biggest bar, at least 1. */
export const usageScale = (bars: UsageBar[]) => Math.max(1, ...bars.map((b) => b.credits));

/** A bar's height in pixels against the scale of `usageScale`. */
export const barHeight = (credits: number, tallest: number) => Math.max(BAR_MIN_PX, (credits / tallest) * BAR_MAX_PX);

/** Credits spent over the drawn bars. */
export const usageTotal = (bars: UsageBar[]) => bars.reduce((sum, b) => sum + b.credits, 0);
