// A user's first walk in the real window against fakecloud: sign in, create a
// project with a genre and a style, see the empty workbench, create an
// episode, write its script by hand, have the (fake) language model write the
// whole episode, review it, and split it into shots on the storyboard. A PNG
// of each screen goes to build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('projects, workbench and episodes in the real window', { timeout: 240000 }, () => {
  let session;
  let walk;

  before(async () => {
    session = await startWalk(binary);
    walk = session.walk;
  });

  after(() => session?.stop());

  test('sign in, create a project, an episode and a script that survives a reload', async () => {
    await walk.signIn('walker@vistora.test', 'walker-pass-1');
    await walk.find('[data-testid=new-project]');
    assert.equal(await walk.fontCovers('h1, [data-testid=new-project], header span'), true);
    await walk.screenshot('projects');

    await walk.click('[data-testid=new-project]');
    await walk.type('input[name=title]', '夜航西站');
    await walk.click('[data-testid=genre-pills] button', { text: '悬疑' });
    await walk.click('[data-testid=style-grid] button', { text: 'Neon night' });
    await walk.click('[data-testid=aspect-16\\:9]');
    await walk.screenshot('new-project-dialog');
    await walk.click('[data-testid=project-create]');

    await walk.find('[data-screen=WorkbenchScreen] [data-testid=workbench-title]', { text: '夜航西站' });
    const counters = await walk.run(() => [...document.querySelectorAll('[data-testid=counter-value]')].map((e) => e.textContent));
    assert.deepEqual(counters, ['0', '0', '0', '0', '0', '0']);
    const project = await walk.run(async () => {
      const id = location.hash.split('/')[2];
      return { id, style: document.querySelector('[data-testid=style-card]')?.textContent ?? '' };
    });
    assert.match(project.style, /neon lights, rain, night city/);
    await walk.screenshot('workbench');

    await walk.click('[data-testid=nav-episodes]');
    await walk.find('[data-testid=episodes-empty]');
    await walk.click('[data-testid=episode-new]');
    await walk.find('[data-testid=editor-heading]', { text: '第 1 集' });
    await walk.screenshot('episodes');

    const script = '场1 内景·站台·夜\n林夏：你来了。\nINT. STATION - NIGHT';
    await walk.type('input[name=episode-title]', '雨夜');
    await walk.type('[data-testid=script-field]', script);
    assert.equal(await walk.value('[data-testid=script-field]'), script);
    await walk.click('[data-testid=episode-save]');
    await walk.find('[data-testid=episode-entry]', { text: '剧本完成' });
    const marks = await walk.run(() => [...document.querySelectorAll('[data-mark]')].map((e) => `${e.dataset.mark}:${e.textContent}`));
    assert.deepEqual(marks, ['heading:场1 内景·站台·夜', 'speaker:林夏', 'heading:INT. STATION - NIGHT']);
    await walk.screenshot('script-editor');

    await walk.run(() => {
      location.reload();
      return true;
    });
    await walk.find('[data-testid=episode-editor]');
    assert.equal(await walk.value('[data-testid=script-field]'), script);
    assert.equal(await walk.value('input[name=episode-title]'), '雨夜');
    await walk.find('[data-testid=episode-entry]', { text: '雨夜' });
  });

  test('the AI writes the whole episode, reviews it, and splits it onto the storyboard', async (t) => {
    // The AI writing commands are built apart from these screens; a build
    // without them has nothing for this part of the walk to call.
    const probe = await session.app.bridge({ kind: 'command', name: 'episode_ai_write_full', args: {} });
    if (String(probe.reply?.error ?? '').endsWith('not found')) {
      t.skip('episode_ai_write_full is not in this build');
      return;
    }
    await walk.click('[data-testid=episode-ai-write]');
    await walk.find('[data-testid=ai-episode-dialog]');
    await walk.type('textarea[name=ai-logline]', '失联三年的旧友在雨夜登门');
    await walk.screenshot('ai-episode-dialog');
    await walk.click('[data-testid=ai-generate]');
    await walk.find('[data-testid=editor-heading]', { text: '雨夜重逢', ms: 60000 });
    const written = await walk.value('[data-testid=script-field]');
    assert.match(written, /^场1 内景·/);
    await walk.find('[data-testid=episode-entry]', { text: '雨夜重逢' });

    await walk.click('[data-testid=episode-review]');
    await walk.find('[data-testid=review-issues]', { text: '动机交代不足', ms: 60000 });
    await walk.screenshot('review');
    await walk.click('[data-testid=review-apply]');
    // The revision is in the editor, not yet stored: Save stores it.
    await walk.find('[data-testid=episode-save][data-variant=primary]');
    assert.equal((await walk.value('[data-testid=script-field]')).trim(), written.trim());
    await walk.click('[data-testid=episode-save]');
    await walk.find('[data-testid=episode-save][data-variant=secondary]');

    await walk.click('[data-testid=episode-split]');
    await walk.find('[role=dialog]', { text: '即将用 AI 把本集剧本拆解成分镜' });
    await walk.click('[role=dialog] button', { text: '确认' });
    await walk.find('[data-screen=ShotsScreen]', { ms: 60000 });
    await walk.find('[data-testid=shots-count]', { text: '3 镜', ms: 60000 });
    const shots = await walk.run(() => [...document.querySelectorAll('[data-testid=shot-entry]')].map((e) => e.textContent));
    assert.equal(shots.length, 3);
    assert.match(shots[0], /^C01/);
    await walk.screenshot('storyboard');
  });
});
