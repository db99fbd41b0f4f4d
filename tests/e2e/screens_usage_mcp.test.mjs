// The account page in the real window against fakecloud: the credit-usage
// chart over past spending, and the project-access server started from its
// card, reached on its address, and stopped again. A PNG of each goes to
// build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/processes.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const EMAIL = 'usage@vistora.test';
const SERVER = 'http://127.0.0.1:52333';
// Credits spent, by days before today.
const SPENDING = [
  [0, 300],
  [0, 200],
  [3, 50],
  [12, 120],
  [25, 260],
  [60, 80],
];

/** The server's health answer, or null when nothing answers there. */
const health = () =>
  fetch(`${SERVER}/health`, { signal: AbortSignal.timeout(2000) }).then(
    (r) => r.status,
    () => null,
  );

describe('usage chart and project-access server in the real window', { timeout: 240000 }, () => {
  let session;
  let walk;

  before(async () => {
    assert.equal(await health(), null, `something already answers on ${SERVER}`);
    session = await startWalk(binary);
    walk = session.walk;
    for (const [daysAgo, credits] of SPENDING) await session.cloud.spend(EMAIL, credits, daysAgo);
  });

  after(() => session?.stop());

  test('the account tab charts the last 30 days and the last year', async () => {
    await walk.signIn(EMAIL, 'usage-pass-1');
    await walk.go('/settings');
    await walk.find('[data-testid=usage-view][data-state=success]');
    await walk.find('[data-testid=usage-total]', { text: '930' });
    await walk.find('[data-testid=account-usage]', { text: '5 次调用 · 930 钻石' });
    const bars = () =>
      walk.run(() => [...document.querySelectorAll('[data-testid=usage-bar]')].map((b) => Math.round(b.getBoundingClientRect().height)));
    const month = await bars();
    assert.equal(month.length, 30);
    // 500 today is the tallest; 50 three days back is a tenth of it.
    assert.deepEqual([month[29], month[26], month[17], month[4]], [70, 7, 17, 36]);
    assert.equal(month.filter((h) => h === 2).length, 26);
    await walk.screenshot('usage');

    await walk.click('[data-testid=usage-view] button[data-period=year]');
    await walk.find('[data-testid=usage-view][data-period=year][data-state=success]');
    await walk.find('[data-testid=usage-total]', { text: '1010' });
    assert.equal((await bars()).length, 12);
  });

  test('the project-access server starts from its card, listens, and stops', async () => {
    await walk.keepNotices();
    await walk.click('[data-tab=other]');
    await walk.find('[data-testid=mcp-state]', { text: '已停止' });
    await walk.click('[data-testid=mcp-toggle]', { text: '启动' });
    await walk.find('[data-testid=mcp-state]', { text: '运行中' });
    await walk.find('[data-testid=mcp-url]', { text: SERVER });
    await walk.find('[data-testid=mcp-command]', { text: `claude mcp add --transport http vistora ${SERVER}` });
    await walk.find('[data-testid=mcp-config]', { text: `"url": "${SERVER}"` });
    assert.equal(await health(), 200);

    await walk.click('[data-copy=command]');
    await walk.noticeShown('success:已复制');
    await walk.run(() => {
      document.querySelector('[data-testid=mcp-card]').scrollIntoView({ block: 'end' });
      return true;
    });
    await walk.screenshot('project-access');

    await walk.click('[data-testid=mcp-toggle]', { text: '停止' });
    await walk.find('[data-testid=mcp-state]', { text: '已停止' });
    await waitFor(`nothing to answer on ${SERVER}`, async () => (await health()) === null, 10000);
    assert.equal(await walk.run(() => document.querySelectorAll('[data-copy], [data-testid=mcp-url]').length), 0);
  });
});
