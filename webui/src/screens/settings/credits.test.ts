import { describe, expect, it, vi } from 'vitest';
import {
  PACKS,
  bonusFor,
  orderPage,
  orderPageCount,
  orderStatusColor,
  orderTime,
  paymentOf,
  readOrders,
  stepPage,
  watchPayment,
  yuanFromCents,
  type Every,
} from './credits';

describe('packs', () => {
  it('offers six packs with their price, bonus and total', () => {
    expect(PACKS.map((p) => [p.base, p.yuan, p.bonus, p.total])).toEqual([
      [1000, '10', 0, 1000],
      [2000, '20', 100, 2100],
      [5000, '50', 500, 5500],
      [10000, '100', 1500, 11500],
      [50000, '500', 10000, 60000],
      [100000, '1000', 25000, 125000],
    ]);
  });

  it.each([
    [0, 0],
    [1999, 0],
    [2000, 100],
    [3333, 166],
    [4999, 249],
    [5000, 500],
    [9999, 999],
    [10000, 1500],
    [20000, 3000],
    [49999, 7499],
    [50000, 10000],
    [99999, 19999],
    [100000, 25000],
    [200001, 50000],
  ])('a base of %i earns a bonus of %i', (base, bonus) => {
    expect(bonusFor(base)).toBe(bonus);
  });
});

describe('prices', () => {
  it.each([
    [1999, '19.99'],
    [100000, '1000.00'],
    [2000, '20.00'],
    [5, '0.05'],
    [0, '0.00'],
    [undefined, '0.00'],
    ['abc', '0.00'],
  ])('%s fen reads ¥%s', (cents, yuan) => {
    expect(yuanFromCents(cents)).toBe(yuan);
  });
});

const order = (i: number, status = 'paid') => ({ order_id: `o${i}`, status, credits: 1000, amount_cents: 1000, created_at: '2026-01-02T03:04:05Z' });

describe('orders list', () => {
  it.each([
    ['no reply', null, []],
    ['no items', {}, []],
    ['items not a list', { items: 'x' }, []],
    ['only pending', { items: [order(1, 'pending'), order(2, 'pending')] }, []],
    ['pending dropped, order kept', { items: [order(3), order(1, 'pending'), order(2, 'failed')] }, ['o3', 'o2']],
    ['non-object entries skipped', { items: [null, 7, order(4)] }, ['o4']],
  ])('%s', (_, reply, ids) => {
    expect(readOrders(reply).map((o) => o.order_id)).toEqual(ids);
  });

  it('reads a plan order without credits and missing fields as defaults', () => {
    expect(readOrders({ items: [{ order_id: 'p', status: 'paid', plan: 'pro' }, { status: 'refunded', credits: '9' }] })).toEqual([
      { order_id: 'p', status: 'paid', credits: 0, plan: 'pro', amount_cents: 0, created_at: undefined },
      { order_id: '', status: 'refunded', credits: 0, plan: '', amount_cents: 0, created_at: undefined },
    ]);
  });

  it.each([
    [0, 1],
    [1, 1],
    [6, 1],
    [7, 2],
    [12, 2],
    [13, 3],
  ])('%i orders make %i pages', (count, pages) => {
    expect(orderPageCount(count)).toBe(pages);
  });

  it('shows six orders a page, the last page holding the rest', () => {
    const seven = readOrders({ items: Array.from({ length: 7 }, (_, i) => order(i)) });
    expect(orderPage(seven, 0).map((o) => o.order_id)).toEqual(['o0', 'o1', 'o2', 'o3', 'o4', 'o5']);
    expect(orderPage(seven, 1).map((o) => o.order_id)).toEqual(['o6']);
  });

  it.each([
    [0, -1, 2, 0],
    [0, 1, 2, 1],
    [1, 1, 2, 1],
    [1, -1, 2, 0],
    [0, 1, 1, 0],
  ])('page %i moved by %i of %i pages is %i', (page, delta, pages, next) => {
    expect(stepPage(page, delta, pages)).toBe(next);
  });

  it.each([
    ['paid', 'ok'],
    ['failed', 'err'],
    ['refunded', 'err'],
    ['canceled', 'err'],
  ])('status %s reads %s', (status, color) => {
    expect(orderStatusColor(status)).toBe(color);
  });

  it.each([[null], [undefined], ['not a date']])('a created_at of %s reads —', (createdAt) => {
    expect(orderTime(createdAt, 'en-US')).toBe('—');
  });

  it('reads a timestamp as a local date and time', () => {
    const at = Date.UTC(2026, 0, 2, 3, 4, 5);
    expect(orderTime(at, 'en-US')).toBe(new Date(at).toLocaleString('en-US'));
    expect(orderTime(new Date(at).toISOString(), 'en-US')).toBe(new Date(at).toLocaleString('en-US'));
  });
});

describe('payment of a new order', () => {
  it.each([
    ['a link', { order_id: 'o1', amount_cents: 2000, payment: { code_url: 'weixin://x' } }, { orderId: 'o1', codeUrl: 'weixin://x', amountCents: 2000 }],
    ['no payment', { order_id: 'o1', amount_cents: 2000 }, null],
    ['payment null', { order_id: 'o1', payment: null }, null],
    ['no link', { order_id: 'o1', payment: {} }, null],
    ['empty link', { order_id: 'o1', payment: { code_url: '' } }, null],
    ['no reply', null, null],
  ])('%s', (_, reply, payment) => {
    expect(paymentOf(reply)).toEqual(payment);
  });
});

/** A timer the test ticks by hand; `running` tells whether it was stopped. */
function manualTimer() {
  const timer = { tick: () => undefined as void, running: false, ms: 0 };
  const every: Every = (ms, tick) => {
    Object.assign(timer, { tick, running: true, ms });
    return () => {
      timer.running = false;
    };
  };
  return { timer, every };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('watching a payment', () => {
  it('asks every 2 s, ignores failures and runs the paid action once for two paid replies', async () => {
    const { timer, every } = manualTimer();
    const replies: (() => Promise<unknown>)[] = [
      () => Promise.reject(new Error('E_NETWORK')),
      () => Promise.resolve({ status: 'pending' }),
      () => Promise.resolve({ status: 'paid' }),
      () => Promise.resolve({ status: 'paid' }),
    ];
    const getOrder = vi.fn((_id: string) => replies.shift()!());
    const onPaid = vi.fn();
    watchPayment('o7', getOrder, onPaid, every);
    expect(timer.ms).toBe(2000);
    timer.tick();
    timer.tick();
    await settle();
    expect(onPaid).not.toHaveBeenCalled();
    expect(timer.running).toBe(true);
    // Two requests still under way when the first paid reply lands.
    timer.tick();
    timer.tick();
    await settle();
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(timer.running).toBe(false);
    expect(getOrder.mock.calls.every(([id]) => id === 'o7')).toBe(true);
  });

  it('runs nothing once stopped, even for a reply already under way', async () => {
    const { timer, every } = manualTimer();
    const onPaid = vi.fn();
    const stop = watchPayment('o7', () => Promise.resolve({ status: 'paid' }), onPaid, every);
    timer.tick();
    stop();
    await settle();
    expect(onPaid).not.toHaveBeenCalled();
    expect(timer.running).toBe(false);
  });
});
