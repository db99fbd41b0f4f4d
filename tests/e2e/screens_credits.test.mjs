// Buying credits in the real window against fakecloud: sign in, open the
// account page, buy a pack, see the WeChat payment code, have fakecloud mark
// the order paid (its mock payment stands in for the phone), and watch the
// balance and the orders list follow. PNGs go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('credits and orders in the real window', { timeout: 180000 }, () => {
  let session;
  let walk;

  before(async () => {
    session = await startWalk(binary);
    walk = session.walk;
  });

  after(() => session?.stop());

  const balance = '[data-testid=account-signed-in] [data-testid=credits-pill]';

  test('buy a pack, pay it and see the balance and the order', async () => {
    await walk.signIn('buyer@vistora.test', 'buyer-pass-1');
    await walk.click('button[aria-label=个人中心]');
    await walk.find('[data-screen=SettingsScreen]');
    await walk.find(balance, { text: '100' });
    await walk.find('[data-testid=orders-empty]', { text: '暂无订单' });
    await walk.find('[data-pack="2000"] [data-testid=pack-bonus]', { text: '送100' });
    await walk.keepNotices();

    await walk.click('[data-pack="2000"]');
    await walk.find('[data-testid=pay-qr]');
    await walk.find('[data-testid=pay-dialog]', { text: '¥20.00' });
    const qr = await walk.run(() => {
      const img = document.querySelector('[data-testid=pay-qr]');
      return { src: img.src.slice(0, 22), width: img.naturalWidth, order: document.querySelector('[data-testid=pay-dialog]').dataset.payOrder };
    });
    assert.deepEqual({ src: qr.src, width: qr.width }, { src: 'data:image/png;base64,', width: 240 });
    assert.ok(qr.order, 'the dialog names its order');
    await walk.screenshot('credits-payment');

    // The phone pays: fakecloud's mock payment marks the order paid and credits the account.
    const { reply } = await session.app.bridge({ kind: 'command', name: 'order_pay_mock', args: { orderId: qr.order } });
    assert.equal(reply?.ok?.status, 'paid', JSON.stringify(reply));

    await walk.noticeShown('success:支付成功，钻石已到账');
    await walk.find(balance, { text: '2100' });
    assert.equal(await walk.run(() => document.querySelector('[data-testid=pay-dialog]') === null), true);
    const row = await walk.find(`[data-order="${qr.order}"][data-status=paid]`);
    assert.ok(row);
    const shown = await walk.run((id) => document.querySelector(`[data-order="${id}"]`).textContent, qr.order);
    assert.match(shown, /已支付.*2000.*¥20\.00/);
    await walk.screenshot('credits');
  });
});
