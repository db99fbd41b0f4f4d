// The credit-usage chart and the project-access server card of the account
// page in Chromium, on the in-page stand-in.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

const account = { auth_status: { ok: { logged_in: true, email: 'ann@x.io', nickname: null, plan: null, credits: 120 } } };

// Spending `n` days before today on the page's own calendar, as the service sends it.
function usageFakes(api, spending) {
  const day = (n) => {
    const d = new Date(Date.now() - n * 86_400_000);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };
  api.handle('ai_usage_summary', () => ({
    total_calls: spending.length,
    total_credits: spending.reduce((s, [, c]) => s + c, 0),
    items: spending.map(([n, credits]) => ({ day: day(n), credits })),
  }));
}

const heights = (page) =>
  page.locator('[data-testid=usage-bar]').evaluateAll((bars) => bars.map((b) => b.getBoundingClientRect().height));
const toastText = (page, text) => page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: T });

describe('usage chart', () => {
  it('draws 500 credits 70 px high, a tenth of that 7 px, a hundredth 2 px', async () => {
    const page = await open({
      hash: '/settings', session: signedIn(), commands: account,
      fakes: usageFakes, fakesArg: [[0, 300], [0, 200], [3, 50], [7, 5]],
    });
    await page.getByTestId('usage-total').getByText('555').waitFor({ timeout: T });
    const month = await heights(page);
    assert.equal(month.length, 30);
    assert.deepEqual([month[29], month[26], month[22]], [70, 7, 2]);
    assert.equal(month.filter((h) => h === 2).length, 28);
    const labels = await page.locator('[data-bar] span:last-child').allTextContents();
    assert.equal(labels.filter(Boolean).length, 6);

    await page.locator('[data-testid=usage-view] button[data-period=year]').click();
    await page.locator('[data-testid=usage-view][data-period=year][data-state=success]').waitFor({ timeout: T });
    const year = await heights(page);
    assert.equal(year.length, 12);
    assert.equal(year[11], 70);
    assert.deepEqual((await commandCalls(page, 'ai_usage_summary')).map((c) => c.args.days).sort(), [30, 30, 365]);
    await page.getByTestId('usage-total').getByText('555').waitFor({ timeout: T });
    await page.close();
  });

  it('shows no spending as 30 flat bars, also when the summary fails', async () => {
    for (const answer of [{ ok: { items: [] } }, { error: { code: 'E_NETWORK', detail: 'down' } }]) {
      const page = await open({ hash: '/settings', session: signedIn(), commands: { ...account, ai_usage_summary: answer } });
      await page.getByTestId('usage-total').getByText('暂无消耗记录').waitFor({ timeout: T });
      assert.deepEqual(new Set(await heights(page)), new Set([2]));
      assert.equal((await heights(page)).length, 30);
      await page.close();
    }
  });
});

// A server that starts and stops as asked; a start waits for window.__release when `hold` is set.
function mcpFakes(api, { hold }) {
  let running = false;
  const status = () => ({ running, host: '127.0.0.1', port: 52333 });
  api.handle('mcp_status', status);
  api.handle('mcp_start', () => {
    const go = () => {
      running = true;
      return status();
    };
    return hold ? new Promise((r) => (window.__release = () => r(go()))) : go();
  });
  api.handle('mcp_stop', () => {
    running = false;
    return status();
  });
}

const COMMAND = 'claude mcp add --transport http vistora http://127.0.0.1:52333';
const CONFIG = ['{', '  "mcpServers": {', '    "vistora": {', '      "type": "http",', '      "url": "http://127.0.0.1:52333"', '    }', '  }', '}'].join('\n');

describe('project-access server card', () => {
  it('starts the server, hands over the registration texts, and stops it', async () => {
    await open.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: open.origin });
    const page = await open({ hash: '/settings', session: signedIn(), commands: account, fakes: mcpFakes, fakesArg: { hold: true } });
    await page.locator('[data-tab=other]').click();
    const card = page.getByTestId('mcp-card');
    await card.getByText('已停止').waitFor({ timeout: T });
    assert.equal(await card.locator('[data-copy], [data-testid=mcp-url]').count(), 0);

    await page.getByTestId('mcp-toggle').click();
    await page.getByTestId('mcp-toggle').getByText('…').waitFor({ timeout: T });
    assert.equal(await page.getByTestId('mcp-toggle').isDisabled(), true);
    await page.evaluate(() => window.__release());
    await card.getByText('运行中').waitFor({ timeout: T });
    assert.deepEqual((await commandCalls(page, 'mcp_start')).map((c) => c.args), [{}]);
    assert.equal(await page.getByTestId('mcp-url').textContent(), 'http://127.0.0.1:52333');
    assert.equal(await page.getByTestId('mcp-command').textContent(), COMMAND);
    assert.equal(await page.getByTestId('mcp-config').textContent(), CONFIG);

    await card.getByRole('button', { name: '复制命令' }).click();
    await toastText(page, '已复制');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), COMMAND);
    await card.getByRole('button', { name: '复制配置' }).click();
    await page.waitForFunction((c) => navigator.clipboard.readText().then((t) => t === c), CONFIG, { timeout: T });

    await page.locator('[data-lang=en-US]').click();
    await card.getByText('Running').waitFor({ timeout: T });
    await card.getByRole('button', { name: 'Copy config' }).waitFor({ timeout: T });
    await page.getByTestId('mcp-toggle').getByText('Stop').click();
    await card.getByText('Stopped').waitFor({ timeout: T });
    assert.equal(await card.locator('[data-copy]').count(), 0);
    await page.close();
  });

});

describe('a failed start', () => {
  const cases = [
    ['its detail', { code: 'E_NOT_LOGGED_IN', detail: '请先登录后再开启 MCP 服务' }, '请先登录后再开启 MCP 服务'],
    ['its code when the detail is empty', { code: 'E_MCP', detail: '' }, 'E_MCP'],
  ];
  for (const [what, error, text] of cases) {
    it(`shows ${what}`, async () => {
      const page = await open({
        hash: '/settings', session: signedIn(),
        commands: { ...account, mcp_status: { ok: { running: false } }, mcp_start: { error } },
      });
      await page.locator('[data-tab=other]').click();
      await page.getByTestId('mcp-toggle').getByText('启动').click();
      await toastText(page, text);
      assert.equal(await page.locator('[role=status][data-type=error]').filter({ hasText: text }).count(), 1);
      await page.getByTestId('mcp-card').getByText('已停止').waitFor({ timeout: T });
      await page.close();
    });
  }
});
