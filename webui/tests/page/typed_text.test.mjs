// Typed text on the shot card, the asset editor and the asset wizard in
// Chromium: the window closing, another shot or screen and the voices link ask
// before it goes, a failed save stays on the card with a retry, quick picks
// all count, and an AI answer never overwrites what was typed meanwhile.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { commandCalls, hashPath, pageSession, signedIn } from './harness.mjs';

const T = 10_000; // upper bound for every wait

const open = pageSession();

/**
 * One project with one episode, its shots and its assets, kept as the back
 * end keeps them. Self-contained, since it is serialised into the page.
 * `window.__failUpdates` makes shot_update fail; with `window.__holdPicks`
 * shot_set_assets answers only at `__answerPicks()`; the AI writing answers
 * only at `__answer()`.
 */
function projectFakes(api, seed) {
  const fail = (code) => {
    throw { code, detail: 'scripted' };
  };
  const assets = (seed.assets ?? []).map((a) => ({
    project_id: 'abc', name_en: null, head_version: 1, extra: null, created_at: 1, updated_at: 1, persona_prompt: null,
    ref_images: '[]', variant: null, ref_count: 0, ...a,
  }));
  const shots = (seed.shots ?? []).map((s, i) => ({
    id: `s${i + 1}`, episode_id: 'e1', scene_no: 1, shot_no: i + 1, order_key: String(i), duration_s: 5, action_prompt: `动作${i + 1}`,
    dialogue: null, gen_mode: 't2v', selected_take_id: null, assets: [], take_count: 0, last_task_status: null, ...s,
  }));
  const shot = (id) => shots.find((s) => s.id === id);
  api.handle('project_get', () => ({ id: 'abc', title: '夜航西站', episode_count: 1, asset_count: assets.length }));
  api.handle('auth_status', () => ({ logged_in: true, email: 'ann@x.io', nickname: '安', plan: null, credits: 100 }));
  api.handle('task_stats', () => ({ active: 0, today_succeeded: 0, failed: 0, total: 0 }));
  api.handle('storage_root', () => '/data/media');
  api.handle('settings_get', () => ({}));
  api.handle('ai_models', () => ({ video: [] }));
  api.handle('ai_estimate', () => ({ credits: 10, balance: 100, sufficient: true }));
  api.handle('episode_list', () => [{ id: 'e1', project_id: 'abc', no: 1, title: '雨夜', status: 'planning', shot_count: shots.length }]);
  api.handle('shot_list', () => shots.map((s) => ({ ...s, assets: [...s.assets] })));
  api.handle('take_list', () => []);
  api.handle('shot_compose_prompt', () => ({ text: 'p', segments: [], ref_images: [], ref_limit: 4, truncated: [] }));
  api.handle('shot_update', (a) => (window.__failUpdates ? fail('E_DB') : Object.assign(shot(a.id), a.patch)));
  const heldPicks = [];
  window.__answerPicks = () => heldPicks.splice(0).forEach((answer) => answer());
  api.handle('shot_set_assets', (a) => {
    const store = () => {
      shot(a.shotId).assets = a.picks.map((p) => ({ asset_id: p.asset_id, kind: 'character', name: p.asset_id, version: 1 }));
      return shot(a.shotId);
    };
    return window.__holdPicks ? new Promise((resolve) => heldPicks.push(() => resolve(store()))) : store();
  });
  api.handle('asset_list', (a) => assets.filter((x) => !a.kind || x.kind === a.kind));
  api.handle('asset_get', (a) => ({ ...assets.find((x) => x.id === a.id), versions: [] }));
  api.handle('asset_update', (a) => Object.assign(assets.find((x) => x.id === a.id), a.patch));
  api.handle('asset_create', (a) => {
    const made = { ...a.input, id: `a${assets.length + 1}`, project_id: 'abc', head_version: 1, ref_images: '[]', ref_count: 0, extra: null };
    assets.push(made);
    return made;
  });
  api.handle('voice_list', () => ({ cloned: [], presets: [] }));
  api.handle('gen_library_list', () => []);
  // The AI answers wait for the test's `__answer()`.
  const held = (answer) => new Promise((resolve) => (window.__answer = () => resolve(answer)));
  api.handle('asset_ai_suggest', () => held({ desc_prompt: 'AI 写的描述', persona_prompt: '' }));
  api.handle('episode_ai_prev_recap', () => held('AI 写的前情'));
  api.handle('ai_suggest_project', () => held([{ logline: 'AI 写的梗概' }]));
  api.handle('project_list', () => []);
  api.handle('project_create', (a) => ({ id: 'p2', title: a.input.title, episode_count: 0, asset_count: 0 }));
  api.handle('styles_sync', () => []);
  api.handle('episode_update', (a) => ({ id: a.id, project_id: 'abc', no: 1, status: 'planning', shot_count: 0, ...a.patch }));
  api.handle('episode_get', () => ({ id: 'e1', project_id: 'abc', no: 1, title: '雨夜', logline: null, script: null, recap: null, status: 'planning', shot_count: 0 }));
}

const character = (id, name) => ({ id, kind: 'character', name, desc_prompt: `${name}的样子` });
const CAST = [character('c1', '林夏'), character('c2', '周野')];

const openAt = (hash, seed) => open({ hash, session: signedIn(), fakes: projectFakes, fakesArg: seed });

const question = (page) => page.getByTestId('unsaved-question');
const closeWindow = (page) => page.evaluate(() => window.__vistoraCloseRequested());
const exited = (page) => page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'app.exit'), null, { timeout: T });
const callNames = (page, names) => page.evaluate((n) => window.__vistoraStandin.calls.map((c) => c.name).filter((c) => n.includes(c)), names);

async function openStoryboard(seed = {}) {
  const page = await openAt('/p/abc/shots?ep=e1', { shots: [{}, {}], assets: CAST, ...seed });
  await page.getByTestId('shot-card').waitFor({ timeout: T });
  return page;
}

/** The editor of the stored character 林夏. */
async function openEditor() {
  const page = await openAt('/p/abc/assets', { assets: CAST });
  await page.getByTestId('asset-card').first().click();
  await page.getByTestId('asset-editor').waitFor({ timeout: T });
  return page;
}

describe('closing the window with typed text not yet stored', () => {
  const cases = [
    {
      name: "a shot card's action (no blur ever comes)",
      open: openStoryboard,
      type: (page) => page.locator('textarea[name=action]').fill('林夏推门而入'),
      stored: async (page) => (await commandCalls(page, 'shot_update')).at(-1).args.patch,
      expected: { action_prompt: '林夏推门而入' },
      sent: 'shot_update',
    },
    {
      name: "the asset editor's description",
      open: openEditor,
      type: (page) => page.locator('textarea[name=asset-desc]').fill('短发，风衣，眼神坚定'),
      stored: async (page) => (await commandCalls(page, 'asset_update')).at(-1).args.patch.desc_prompt,
      expected: '短发，风衣，眼神坚定',
      sent: 'asset_update',
    },
    {
      name: "the asset wizard's name",
      open: async () => {
        const page = await openAt('/p/abc/assets', { assets: CAST });
        await page.getByTestId('asset-new').click();
        return page;
      },
      type: (page) => page.locator('input[name=wizard-name]').fill('老站长'),
      stored: async (page) => (await commandCalls(page, 'asset_create')).at(-1).args.input.name,
      expected: '老站长',
      sent: 'asset_create',
    },
    {
      name: "the new project's title",
      open: async () => {
        const page = await openAt('/', {});
        await page.getByTestId('new-project').click();
        return page;
      },
      type: (page) => page.locator('input[name=title]').fill('雨夜重逢'),
      stored: async (page) => (await commandCalls(page, 'project_create')).at(-1).args.input.title,
      expected: '雨夜重逢',
      sent: 'project_create',
    },
    {
      name: "the AI episode dialog's logline (stored once, with the episode's other texts)",
      open: async () => {
        const page = await openAt('/p/abc/episodes', {});
        await page.getByTestId('episode-ai-write').click();
        return page;
      },
      type: (page) => page.locator('textarea[name=ai-logline]').fill('林夏在雨夜回到西站'),
      stored: async (page) => (await commandCalls(page, 'episode_update')).map((c) => [c.args.patch.title, c.args.patch.logline]),
      expected: [['雨夜', '林夏在雨夜回到西站']],
      sent: 'episode_update',
    },
  ];
  for (const c of cases) {
    it(`asks about ${c.name}, and saving stores it before the app ends`, async () => {
      const page = await c.open();
      await c.type(page);
      assert.equal(await closeWindow(page), false);
      await question(page).waitFor({ timeout: T });
      assert.deepEqual(await callNames(page, [c.sent, 'app.exit']), []);
      await page.getByTestId('unsaved-save').click();
      await exited(page);
      assert.deepEqual(await callNames(page, [c.sent, 'app.exit']), [c.sent, 'app.exit']);
      assert.deepEqual(await c.stored(page), c.expected);
      await page.close();
    });
  }

  it('closes at once when the typed text was stored as the field lost the focus', async () => {
    const page = await openStoryboard();
    await page.locator('textarea[name=action]').fill('林夏推门而入');
    await page.locator('textarea[name=dialogue]').focus();
    await page.waitForFunction(() => window.__vistoraCloseRequested() === true, null, { timeout: T });
    assert.equal(await question(page).count(), 0);
    await page.close();
  });
});

describe('a failed shot-card save', () => {
  it('keeps the text on the card, marked with a retry, and leaving with it asks', async () => {
    const page = await openStoryboard();
    await page.evaluate(() => (window.__failUpdates = true));
    const field = page.locator('textarea[name=action]');
    await field.fill('林夏推门而入');
    // The click on another shot takes the focus, whose save fails: the card asks before it goes.
    await page.getByTestId('shot-entry').nth(1).click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.match(await page.getByTestId('shot-card').locator('h2').textContent(), /C01/);
    assert.equal(await field.inputValue(), '林夏推门而入');
    await page.getByTestId('shot-save-failed').waitFor({ timeout: T });
    assert.equal(await field.getAttribute('aria-invalid'), 'true');

    await page.getByTestId('nav-assets').click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.equal(await hashPath(page), '/p/abc/shots');

    // The store works again: the retry stores the text and the mark goes.
    await page.evaluate(() => (window.__failUpdates = false));
    await page.getByTestId('shot-save-retry').click();
    await page.getByTestId('shot-save-failed').waitFor({ state: 'detached', timeout: T });
    assert.deepEqual((await commandCalls(page, 'shot_update')).at(-1).args, { id: 's1', patch: { action_prompt: '林夏推门而入' } });
    await page.getByTestId('shot-entry').nth(1).click();
    await page.getByTestId('shot-card').locator('h2').getByText('C02').waitFor({ timeout: T });
    assert.equal(await question(page).count(), 0);
    await page.getByTestId('shot-entry').nth(0).click();
    await page.getByTestId('shot-card').locator('h2').getByText('C01').waitFor({ timeout: T });
    assert.equal(await field.inputValue(), '林夏推门而入');
    await page.close();
  });
});

describe('cast picks on a shot card', () => {
  it('two quick picks while the first is being stored both count', async () => {
    const page = await openStoryboard();
    await page.evaluate(() => (window.__holdPicks = true));
    const tiles = page.getByTestId('asset-tile');
    await tiles.nth(0).click();
    await page.waitForFunction(() => window.__vistoraStandin.calls.some((c) => c.name === 'shot_set_assets'), null, { timeout: T });
    await tiles.nth(1).click();
    assert.deepEqual(await tiles.evaluateAll((els) => els.map((e) => e.dataset.picked)), ['true', 'true']);
    await page.evaluate(() => window.__answerPicks());
    await page.waitForFunction(() => window.__vistoraStandin.calls.filter((c) => c.name === 'shot_set_assets').length === 2, null, { timeout: T });
    await page.evaluate(() => window.__answerPicks());
    const sent = (await commandCalls(page, 'shot_set_assets')).map((c) => c.args.picks.map((p) => p.asset_id));
    assert.deepEqual(sent, [['c1'], ['c1', 'c2']]);
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid=shot-entry]')[0]?.textContent.includes('c2'),
      null,
      { timeout: T },
    );
    assert.deepEqual(await tiles.evaluateAll((els) => els.map((e) => e.dataset.picked)), ['true', 'true']);
    await page.close();
  });
});

describe('an AI text on its way', () => {
  const cases = [
    {
      name: "the asset editor's AI 生成描述 (description and persona)",
      open: openEditor,
      button: 'AI 生成描述 ✦',
      fields: ['asset-desc', 'asset-persona'],
      before: '林夏的样子',
      after: 'AI 写的描述',
    },
    {
      name: "the AI episode dialog's 自动生成前情",
      open: async () => {
        const page = await openAt('/p/abc/episodes', {});
        await page.getByTestId('episode-ai-write').click();
        return page;
      },
      button: '自动生成前情',
      fields: ['prev-recap'],
      before: '',
      after: 'AI 写的前情',
    },
    {
      name: "the new project's AI 优化",
      open: async () => {
        const page = await openAt('/', {});
        await page.getByTestId('new-project').click();
        await page.locator('textarea[name=logline]').fill('雨夜重逢');
        return page;
      },
      button: 'AI 优化',
      fields: ['logline'],
      before: '雨夜重逢',
      after: 'AI 写的梗概',
    },
  ];
  for (const c of cases) {
    it(`${c.name}: the fields it fills take no typing and look busy until it answers`, async () => {
      const page = await c.open();
      const [main] = c.fields;
      const field = page.locator(`textarea[name=${main}]`);
      await page.getByRole('button', { name: c.button, exact: true }).click();
      await page.waitForFunction(() => typeof window.__answer === 'function', null, { timeout: T });
      for (const name of c.fields) {
        const each = page.locator(`textarea[name=${name}]`);
        assert.equal(await each.getAttribute('aria-busy'), 'true', name);
        assert.equal(await each.evaluate((el) => el.readOnly), true, name);
      }
      await field.focus();
      await page.keyboard.type('我自己写的');
      assert.equal(await field.inputValue(), c.before);
      await page.evaluate(() => window.__answer());
      await page.waitForFunction(([n, v]) => document.querySelector(`textarea[name=${n}]`).value === v, [main, c.after], { timeout: T });
      assert.equal(await field.getAttribute('aria-busy'), null);
      await field.press('End');
      await page.keyboard.type('，再加一句');
      assert.equal(await field.inputValue(), `${c.after}，再加一句`);
      await page.close();
    });
  }
});

describe("the asset editor's link to the voices", () => {
  it('asks when the editor holds changes: stay keeps them, discard goes to the voices', async () => {
    const page = await openEditor();
    const voicesShown = () => page.waitForFunction(() => !document.querySelector('[data-testid=asset-editor]') && !!document.querySelector('[data-testid=asset-tab-voice].bg-accent'), null, { timeout: T });
    await page.locator('input[name=asset-name]').fill('林夏夏');
    await page.getByTestId('asset-go-voices').click();
    await question(page).waitFor({ timeout: T });
    await page.getByTestId('unsaved-stay').click();
    assert.equal(await page.locator('input[name=asset-name]').inputValue(), '林夏夏');

    await page.getByTestId('asset-go-voices').click();
    await page.getByTestId('unsaved-discard').click();
    await voicesShown();
    assert.deepEqual(await commandCalls(page, 'asset_update'), []);
    await page.close();
  });

  it('goes at once without a question when nothing was changed', async () => {
    const page = await openEditor();
    await page.getByTestId('asset-go-voices').click();
    await page.waitForFunction(() => !document.querySelector('[data-testid=asset-editor]'), null, { timeout: T });
    assert.equal(await question(page).count(), 0);
    await page.close();
  });
});
