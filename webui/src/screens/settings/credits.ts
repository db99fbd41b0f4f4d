import type { BadgeColor } from '../../components/ui';

/** Base credits of the packs offered, in display order. One credit costs one fen. */
export const PACK_BASES = [1000, 2000, 5000, 10000, 50000, 100000] as const;

/** Bonus percentage by the smallest base that earns it, largest first. */
const BONUS_TIERS: readonly [number, number][] = [
  [100000, 25],
  [50000, 20],
  [10000, 15],
  [5000, 10],
  [2000, 5],
];

/** Bonus credits shown for a pack of `base` credits (rounded down); the order itself asks for `base` only. */
export function bonusFor(base: number): number {
  const pct = BONUS_TIERS.find(([from]) => base >= from)?.[1] ?? 0;
  return Math.floor((base * pct) / 100);
}

export interface Pack {
  base: number;
  bonus: number;
  total: number;
  /** The price in yuan as shown, without grouping: 1000 credits → "10". */
  yuan: string;
}

export function packFor(base: number): Pack {
  const bonus = bonusFor(base);
  return { base, bonus, total: base + bonus, yuan: String(base / 100) };
}

export const PACKS: readonly Pack[] = PACK_BASES.map(packFor);

/** A price in fen as yuan with exactly two decimals: 1999 → "19.99"; anything unreadable reads 0. */
export function yuanFromCents(cents: unknown): string {
  const n = Number(cents);
  return (Number.isFinite(n) ? n / 100 : 0).toFixed(2);
}

export interface Order {
  order_id: string;
  status: string;
  credits: number;
  plan: string;
  amount_cents: number;
  created_at: unknown;
}

const text = (v: unknown) => (typeof v === 'string' ? v : v == null ? '' : String(v));
const whole = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/**
 * The orders shown from an `orders_list` reply: its `items` (absent or not a
 * list: none) without the pending ones, in the service's order. Fields are read
 * with defaults so one odd order cannot break the list.
 */
export function readOrders(reply: unknown): Order[] {
  const items = reply && typeof reply === 'object' ? (reply as { items?: unknown }).items : undefined;
  if (!Array.isArray(items)) return [];
  return items
    .filter((o): o is Record<string, unknown> => !!o && typeof o === 'object')
    .map((o) => ({
      order_id: text(o.order_id),
      status: text(o.status),
      credits: whole(o.credits),
      plan: text(o.plan),
      amount_cents: whole(o.amount_cents),
      created_at: o.created_at,
    }))
    .filter((o) => o.status !== 'pending');
}

export const ORDER_PAGE_SIZE = 6;

/** Pages for `count` orders; an empty list still has one. */
export function orderPageCount(count: number): number {
  return Math.max(1, Math.ceil(count / ORDER_PAGE_SIZE));
}

/** The orders on page `page` (0-based). */
export function orderPage(orders: readonly Order[], page: number): Order[] {
  return orders.slice(page * ORDER_PAGE_SIZE, (page + 1) * ORDER_PAGE_SIZE);
}

/** The page index after moving by `delta`, kept within 0 … pages − 1. */
export function stepPage(page: number, delta: number, pages: number): number {
  return Math.min(Math.max(page + delta, 0), pages - 1);
}

/** Paid orders read green; every other status red. */
export function orderStatusColor(status: string): BadgeColor {
  return status === 'paid' ? 'ok' : 'err';
}

/** `created_at` in the page's local date-and-time format, or "—" when it is no date. */
export function orderTime(createdAt: unknown, lang: string): string {
  const when = new Date(createdAt as string | number);
  return createdAt == null || Number.isNaN(when.getTime()) ? '—' : when.toLocaleString(lang);
}

export interface Payment {
  orderId: string;
  codeUrl: string;
  amountCents: number;
}

/** The payment to show for an `order_create_credits` reply, or null when it carries no payment link. */
export function paymentOf(reply: unknown): Payment | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as { order_id?: unknown; amount_cents?: unknown; payment?: { code_url?: unknown } | null };
  const codeUrl = r.payment && typeof r.payment === 'object' ? r.payment.code_url : undefined;
  if (typeof codeUrl !== 'string' || codeUrl === '') return null;
  return { orderId: text(r.order_id), codeUrl, amountCents: whole(r.amount_cents) };
}

export const PAY_POLL_MS = 2000;

/** Starts calling `tick` every `ms`; answers how to stop. Tests pass their own. */
export type Every = (ms: number, tick: () => void) => () => void;

const realEvery: Every = (ms, tick) => {
  const id = setInterval(tick, ms);
  return () => clearInterval(id);
};

/**
 * Asks `getOrder(orderId)` every 2 s until a reply's `status` is "paid", then
 * stops and runs `onPaid` once, however many paid replies arrive. A failed
 * call is ignored and the next tick asks again. Answers the function that
 * stops watching (after it nothing more is run).
 */
export function watchPayment(orderId: string, getOrder: (orderId: string) => Promise<unknown>, onPaid: () => void, every: Every = realEvery): () => void {
  let done = false;
  const stopTimer = every(PAY_POLL_MS, () => {
    getOrder(orderId).then(
      (reply) => {
        if (done || (reply as { status?: unknown } | null)?.status !== 'paid') return;
        done = true;
        stopTimer();
        onPaid();
      },
      () => undefined,
    );
  });
  return () => {
    done = true;
    stopTimer();
  };
}
