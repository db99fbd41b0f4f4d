// Buying credits and the orders list on the account page, in Chromium on the in-page stand-in.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

const order = (i, extra = {}) => ({ order_id: `o${i}`, status: 'paid', credits: 1000, amount_cents: 1000, created_at: '2026-03-04T05:06:07Z', ...extra });

/**
 * The account and its orders, kept between calls. `seed.orders` is the first
 * list; a created order is pending until the test sets `window.__paid`, after
 * which it reads paid and the balance grows by its credits.
 */
function billingFakes(api, seed) {
  const fail = (code) => {
    throw { code, message: code };
  };
  const orders = [...seed.orders];
  let balance = 100;
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: balance }));
  api.handle('ai_usage_summary', () => ({ total_calls: 0, total_credits: 0 }));
  api.handle('orders_list', () => (seed.listError ? fail(seed.listError) : { items: orders }));
  api.handle('order_create_credits', (a) => {
    if (seed.createError) fail(seed.createError);
    const o = { order_id: `new${orders.length}`, status: 'pending', credits: a.credits, amount_cents: a.credits, created_at: '2026-03-05T00:00:00Z' };
    orders.unshift(o);
    return seed.noLink ? { order_id: o.order_id, amount_cents: o.amount_cents } : { ...o, payment: { code_url: `weixin://wxpay/${o.order_id}` } };
  });
  api.handle('order_get', (a) => {
    const o = orders.find((x) => x.order_id === a.orderId);
    if (window.__paid && o.status === 'pending') {
      o.status = 'paid';
      balance += o.credits;
    }
    return { ...o };
  });
}

const openAccount = (seed = {}, lang = 'zh-CN') =>
  open({ hash: '/settings', session: signedIn(), lang, fakes: billingFakes, fakesArg: { orders: [], ...seed } });

const pack = (page, base) => page.locator(`[data-pack="${base}"]`);

describe('credit packs', () => {
  it('shows each pack with its price, total and bonus', async () => {
    const page = await openAccount();
    await pack(page, 100000).waitFor({ timeout: T });
    const read = (base) =>
      pack(page, base).evaluate((b) => ({
        price: b.querySelector('[data-testid=pack-price]').textContent,
        total: b.querySelector('[data-testid=credits-pill]').textContent,
        detail: b.querySelector('[data-testid=pack-detail]').textContent,
        badge: b.querySelector('[data-testid=pack-bonus]')?.textContent ?? null,
      }));
    const rows = [
      [1000, { price: '¥10', total: '1000', detail: '无赠送', badge: null }],
      [2000, { price: '¥20', total: '2100', detail: '2000 + 送100', badge: '送100' }],
      [5000, { price: '¥50', total: '5500', detail: '5000 + 送500', badge: '送500' }],
      [10000, { price: '¥100', total: '11500', detail: '10000 + 送1500', badge: '送1500' }],
      [50000, { price: '¥500', total: '60000', detail: '50000 + 送10000', badge: '送10000' }],
      [100000, { price: '¥1000', total: '125000', detail: '100000 + 送25000', badge: '送25000' }],
    ];
    for (const [base, shown] of rows) assert.deepEqual(await read(base), shown, `pack ${base}`);
    await page.close();
  });

  it('reads the bonus in English', async () => {
    const page = await openAccount({}, 'en-US');
    await pack(page, 2000).getByText('2000 + 100 bonus').waitFor({ timeout: T });
    await pack(page, 2000).getByText('+100').waitFor({ timeout: T });
    await pack(page, 1000).getByText('no bonus').waitFor({ timeout: T });
    await page.close();
  });
});

describe('orders list', () => {
  it('pages seven shown orders in two, leaving pending ones out', async () => {
    const orders = [
      order(1, { amount_cents: 1999 }),
      order(2, { status: 'pending' }),
      order(3, { status: 'canceled' }),
      order(4, { credits: 0, plan: 'pro', amount_cents: 100000 }),
      order(5, { status: 'refunded' }),
      order(6),
      order(7),
      order(8, { status: 'failed', amount_cents: 5 }),
    ];
    const page = await openAccount({ orders });
    await page.getByTestId('orders-page').getByText('1 / 2 页').waitFor({ timeout: T });
    const ids = () => page.locator('[data-order]').evaluateAll((rows) => rows.map((r) => r.dataset.order));
    assert.deepEqual(await ids(), ['o1', 'o3', 'o4', 'o5', 'o6', 'o7']);
    assert.equal(await page.locator('[data-order=o1] [data-testid=order-price]').textContent(), '¥19.99');
    assert.equal(await page.locator('[data-order=o4] [data-testid=order-price]').textContent(), '¥1000.00');
    await page.locator('[data-order=o4]').getByText('pro').waitFor({ timeout: T });
    const badge = page.locator('[data-order=o3] span').first();
    assert.equal(await badge.textContent(), 'canceled');
    assert.match(await badge.getAttribute('class'), /text-err/);
    assert.equal(await page.locator('[data-order=o5] span').first().textContent(), '已退款');
    assert.equal(await page.getByRole('button', { name: '‹' }).isDisabled(), true);

    await page.getByRole('button', { name: '›' }).click();
    await page.getByTestId('orders-page').getByText('2 / 2 页').waitFor({ timeout: T });
    assert.deepEqual(await ids(), ['o8']);
    assert.equal(await page.locator('[data-order=o8] [data-testid=order-price]').textContent(), '¥0.05');
    assert.equal(await page.getByRole('button', { name: '›' }).isDisabled(), true);
    await page.close();
  });

  it('has no pager for six orders', async () => {
    const page = await openAccount({ orders: Array.from({ length: 6 }, (_, i) => order(i)) });
    await page.locator('[data-order=o5]').waitFor({ timeout: T });
    assert.equal(await page.getByTestId('orders-pager').count(), 0);
    await page.close();
  });

  for (const [name, seed] of [
    ['only pending orders', { orders: [order(1, { status: 'pending' })] }],
    ['a failed list', { listError: 'E_NETWORK' }],
  ]) {
    it(`shows no orders for ${name}`, async () => {
      const page = await openAccount(seed);
      await page.getByTestId('orders-empty').getByText('暂无订单').waitFor({ timeout: T });
      await page.close();
    });
  }
});

describe('buying a pack', () => {
  it('shows the payment code, watches the order and refreshes the balance once paid', async () => {
    const page = await openAccount();
    await page.getByTestId('account-signed-in').getByTestId('credits-pill').getByText('100').waitFor({ timeout: T });
    await pack(page, 2000).click();
    await page.getByTestId('pay-qr').waitFor({ timeout: T });
    assert.match(await page.getByTestId('pay-qr').getAttribute('src'), /^data:image\/png;base64,/);
    await page.getByTestId('pay-dialog').getByText('¥20.00').waitFor({ timeout: T });
    assert.deepEqual((await commandCalls(page, 'order_create_credits'))[0].args, { credits: 2000, provider: 'wechat' });
    assert.equal(await page.locator('[data-order]').count(), 0, 'a pending order is not listed');

    // A pending answer keeps the dialog open; the next one after payment closes it.
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'order_get'), null, { timeout: T });
    await page.evaluate(() => (window.__paid = true));
    await page.locator('[role=status][data-type=success]').getByText('支付成功，钻石已到账').waitFor({ timeout: T });
    await page.getByTestId('pay-dialog').waitFor({ state: 'detached', timeout: T });
    await page.getByTestId('account-signed-in').getByTestId('credits-pill').getByText('2100').waitFor({ timeout: T });
    await page.locator('[data-order=new0][data-status=paid]').waitFor({ timeout: T });
    await page.close();
  });

  it('asks for the base credits of the largest pack and closes quietly', async () => {
    const page = await openAccount();
    await pack(page, 100000).click();
    await page.getByTestId('pay-dialog').waitFor({ timeout: T });
    assert.deepEqual((await commandCalls(page, 'order_create_credits'))[0].args, { credits: 100000, provider: 'wechat' });
    await page.getByRole('button', { name: 'close' }).click();
    await page.getByTestId('pay-dialog').waitFor({ state: 'detached', timeout: T });
    assert.equal(await page.locator('[role=status]').count(), 0);
    await page.close();
  });

  for (const [name, seed, notice] of [
    ['no payment link', { noLink: true }, '支付通道暂不可用'],
    ['a network failure', { createError: 'E_NETWORK' }, '网络不可用'],
    ['an unknown failure', { createError: 'E_WHATEVER' }, '操作失败，请重试'],
  ]) {
    it(`reports ${name} without a dialog`, async () => {
      const page = await openAccount(seed);
      await pack(page, 1000).click();
      await page.locator('[role=status][data-type=error]').getByText(notice).waitFor({ timeout: T });
      assert.equal(await page.getByTestId('pay-dialog').count(), 0);
      assert.equal(await pack(page, 1000).isEnabled(), true);
      await page.close();
    });
  }
});
