// Every screen in English in the real window against fakecloud: sign-in,
// projects, workbench, episodes and the script editor, the storyboard, the
// asset library with its editor, wizard, image editor and picture-set dialog,
// the timeline editor with its export dialog, tasks and settings. The walk
// only types English, so any Chinese character on view is an untranslated
// text; so are catalogue keys and code leftovers. Each screen is saved as
// <screen>-en.png in build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/processes.mjs';
import { notEnglish, notEnglishTexts } from './support/texts.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const GENERATION_MS = 90000; // a fakecloud job answers on its third poll

describe('every screen in English', { timeout: 420000 }, () => {
  let session;
  let app;
  let walk;

  const command = async (name, args) => {
    const { reply, thrown } = await app.bridge({ kind: 'command', name, args });
    if (thrown || !reply || 'error' in reply) throw new Error(`${name} failed: ${thrown ?? JSON.stringify(reply)}`);
    return reply.ok;
  };

  /** Saves `<name>-en.png` and fails, naming them, on texts that are not English. */
  const look = async (name, options = {}) => {
    const file = await walk.screenshot(`${name}-en`);
    const faults = await notEnglish(walk, options);
    assert.deepEqual(faults, [], `${name} shows texts that are not English (${file})`);
  };

  /** Fails on notices shown since the last check that are not English (each part of the walk shows some). */
  const noticesEnglish = async () => {
    const notices = await walk.run(() => (window.__notices ?? []).splice(0));
    assert.ok(notices.length > 0, 'notices were kept');
    assert.deepEqual(notEnglishTexts(notices), [], 'notices that are not English');
  };

  /** Scrolls the first match of `css` into view, its bottom edge at the bottom of its box. */
  const scrollTo = (css) =>
    walk.run((c) => {
      document.querySelector(c).scrollIntoView({ block: 'end' });
      return true;
    }, css);

  /** Closes an open menu or popover the way a click beside it does. */
  const dismissMenu = () =>
    walk.run(() => {
      [...document.querySelectorAll('div.fixed.inset-0')].pop().click();
      return true;
    });

  /** Closes the dialog on top. */
  const closeDialog = async () => {
    const before = await walk.run(() => document.querySelectorAll('[role=dialog]').length);
    await walk.run(() => {
      const all = document.querySelectorAll('[role=dialog] button[aria-label=close]');
      all[all.length - 1].click();
      return true;
    });
    await waitFor('the dialog to close', () => walk.run((n) => document.querySelectorAll('[role=dialog]').length < n, before), 5000);
  };

  before(async () => {
    session = await startWalk(binary, 'en-US');
    ({ app, walk } = session);
  });

  after(() => session?.stop());

  test('sign-in, projects and the workbench', async () => {
    await walk.go('/login');
    await walk.find('[data-testid=login-card][data-mode=login]');
    await look('login');
    await walk.click('[data-testid=login-card] button', { text: 'Sign up' });
    await walk.find('[data-testid=login-card][data-mode=register]');
    await look('login-register');
    await walk.click('[data-testid=login-card] button', { text: 'Sign in' });
    await walk.click('[data-testid=login-card] button', { text: 'Forgot password?' });
    await walk.find('[data-testid=login-card][data-mode=forgot]');
    await look('login-forgot');
    await walk.click('[data-testid=login-card] button', { text: 'Back to sign in' });
    await walk.find('[data-testid=login-card][data-mode=login]');
    await walk.signIn('english@vistora.test', 'english-pass-1');
    await walk.keepNotices();
    await walk.find('[data-testid=new-project]');
    await look('projects-empty');

    await walk.click('[data-testid=new-project]');
    await walk.find('[data-testid=new-project-dialog]');
    await walk.type('input[name=title]', 'Night Harbour');
    await walk.click('[data-testid=genre-pills] button', { text: 'Mystery' });
    await walk.click('[data-testid=style-grid] button', { text: 'Neon night' });
    await look('new-project');
    await walk.click('[data-testid=project-create]');
    await walk.find('[data-screen=WorkbenchScreen] [data-testid=workbench-title]', { text: 'Night Harbour' });
    await look('workbench');

    // The new project's empty screens.
    const empty = await walk.run(() => location.hash.split('/')[2]);
    await walk.go(`/p/${empty}/assets`);
    await walk.find('[data-testid=assets-empty]');
    await look('assets-empty');
    await walk.go(`/p/${empty}/episodes`);
    await walk.find('[data-testid=episodes-empty]');
    await look('episodes-empty');
    await walk.go(`/p/${empty}/shots`);
    await walk.find('[data-screen=ShotsScreen]', { text: 'episode' });
    await look('shots-empty');

    await walk.go('/');
    await walk.find('[data-testid=project-card]', { text: 'Night Harbour' });
    await look('projects');
    await noticesEnglish();
  });

  test('episodes, the script editor and the storyboard', async () => {
    const project = await command('project_create', { input: { title: 'Harbour Lights', aspect_ratio: '16:9' } });
    const episode = await command('episode_create', { projectId: project.id, title: 'Rain' });
    await command('episode_update', {
      id: episode.id,
      patch: { logline: 'An old friend knocks at night', script: 'SCENE 1 INT. STATION - NIGHT\nMAYA: You came.\nLEO: I always do.' },
    });
    await command('asset_create', { input: { project_id: project.id, kind: 'character', name: 'Maya', desc_prompt: 'young woman in a red raincoat' } });
    await command('asset_create', { input: { project_id: project.id, kind: 'scene', name: 'Platform', desc_prompt: 'empty night platform' } });
    const shots = [];
    for (const action of ['Maya walks onto the platform', 'The train pulls in']) {
      const shot = await command('shot_create', { episodeId: episode.id });
      await command('shot_update', { id: shot.id, patch: { action_prompt: action, dialogue: 'MAYA: You came.' } });
      shots.push(shot);
    }
    session.project = project;

    await walk.go(`/p/${project.id}/episodes`);
    await walk.find('[data-testid=episode-editor]');
    await walk.find('[data-testid=editor-heading]', { text: 'Episode 1' });
    await look('episodes');
    await walk.click('[data-testid=episode-ai-write]');
    await walk.find('[data-testid=ai-episode-dialog]');
    await look('ai-episode-dialog');
    await closeDialog();
    await walk.click('[data-testid=episode-review]');
    await walk.find('[data-testid=review-issues]', { ms: 60000 });
    // The summary and the issues are the model's words.
    await look('review', { skip: '[data-testid=review-dialog] p, [data-testid=review-issues]' });
    await walk.click('[data-testid=review-ignore]');

    await walk.go(`/p/${project.id}/shots?ep=${episode.id}`);
    await walk.find('[data-testid=shots-count]', { text: '2 shots' });
    await walk.click('[data-testid=asset-tile]', { text: 'Maya' });
    await walk.find('[data-testid=asset-tile][data-picked=true]', { text: 'Maya' });
    await walk.click('[data-testid=asset-tile]', { text: 'Platform' });
    await walk.find('[data-testid=prompt-preview] [data-segment=scene]');
    // The preview is the prompt as the video model reads it, not interface text.
    const prompt = { skip: '[data-testid=prompt-preview] [data-segment]' };
    await look('shots', prompt);

    await walk.click('[data-testid=shot-generate]');
    await walk.find('[data-testid=take-card] video', { ms: GENERATION_MS });
    await walk.find('[data-testid=shot-generate]:not([disabled])');
    await scrollTo('[data-testid=take-card]');
    await look('shot-takes', prompt);

    await walk.click('[data-testid=shots-batch]');
    await walk.find('[role=dialog]', { text: '1 shots to generate' });
    await look('batch-confirm', prompt);
    // The second take gives the editor a cut between two clips.
    await walk.click('[role=dialog] button[data-variant=primary]', { text: 'Start' });
    session.shots = shots;
    await noticesEnglish();
  });

  test('assets, the asset editor, the wizard and the picture dialogs', async () => {
    const { project } = session;
    await walk.go(`/p/${project.id}/assets`);
    await walk.find('[data-testid=asset-card]', { text: 'Maya' });
    await look('assets');

    await walk.click('[data-testid=asset-card]', { text: 'Maya' });
    await walk.find('[data-testid=asset-editor]');
    await look('asset-editor');
    await scrollTo('[data-testid=voice-picker]');
    await walk.find('[data-testid=voice-row]');
    await look('asset-editor-voice');
    await walk.click('[data-testid=ai-image-set]');
    await walk.find('[data-testid=image-set-dialog]');
    await look('image-set');
    await walk.click('[data-testid=gen-base]');
    await walk.click('[data-testid=gen-take]', { ms: GENERATION_MS });
    await walk.click('[data-testid=gen-next]');
    await walk.find('[data-view=avatar] [data-testid=view-picture]', { ms: GENERATION_MS });
    await walk.find('[data-view=full] [data-testid=view-picture]', { ms: GENERATION_MS });
    await look('image-set-views');
    await closeDialog();
    await closeDialog();

    await walk.click('[data-testid=asset-new]');
    await walk.find('[data-testid=wizard-counter]', { text: 'Step 1/4' });
    await walk.type('input[name=wizard-name]', 'Leo');
    await look('asset-wizard');
    await walk.click('[data-testid=wizard-next]');
    await walk.find('textarea[name=wizard-desc]');
    await look('asset-wizard-look');
    await walk.type('textarea[name=wizard-desc]', 'tall, grey coat');
    await walk.click('[data-testid=wizard-next]');
    await walk.find('textarea[name=wizard-persona]');
    await walk.click('[data-testid=wizard-next]');
    await walk.find('[data-testid=wizard-add-picture]');
    await look('asset-wizard-images');
    await walk.click('[data-testid=wizard-add-picture]');
    await walk.find('[data-testid=image-editor]');
    await look('image-editor');
    await closeDialog();
    await closeDialog();

    await walk.click('[data-testid=asset-tab-voice]');
    await walk.find('[data-testid=voice-card]', { text: 'Yu' });
    await look('voices');
    await noticesEnglish();
  });

  test('the timeline editor and its export dialog', async () => {
    const { project } = session;
    await walk.go(`/p/${project.id}/editor`);
    await walk.find('[data-testid=editor-empty]');
    await look('editor-empty');
    await walk.orPicture(
      waitFor('a take of every shot', async () => {
        for (const shot of session.shots) if ((await command('take_list', { shotId: shot.id })).length === 0) return false;
        return true;
      }, GENERATION_MS),
    );
    await walk.click('[data-testid=editor-empty] button');
    await waitFor('two clips', () => walk.run(() => document.querySelectorAll('[data-kind=av]').length === 2), 15000);
    await walk.click('[data-clip]');
    await look('editor');
    await walk.run(() => {
      const clip = document.querySelector('[data-clip]').getBoundingClientRect();
      document.querySelector('[data-clip]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: clip.left + 10, clientY: clip.top + 10 }));
      return true;
    });
    await walk.find('[data-testid=editor-menu]');
    await look('editor-clip-menu');
    await dismissMenu();
    for (const [tool, name] of [['Auto subtitle', 'editor-subtitle-menu'], ['Transition all', 'editor-transition-menu']]) {
      await walk.click('[data-testid=editor-toolbar] button', { text: tool });
      await look(name);
      await dismissMenu();
    }
    await walk.click('button', { text: 'Export assets' });
    await walk.find('button', { text: 'Export to editing software' });
    await look('editor-export-menu');
    await dismissMenu();
    await walk.click('[data-testid=editor-toolbar] button', { text: 'Mosaic' });
    await walk.find('[data-testid=mosaic-inspector]');
    await look('editor-mosaic');
    await walk.click('[data-testid=editor-toolbar] button', { text: 'Text' });
    await walk.find('[data-testid=text-inspector]');
    await look('editor-text');
    await walk.click('[data-testid=editor-export]');
    await walk.find('[data-testid=export-dialog]');
    await look('export-dialog');
    await closeDialog();
    // The text and mosaic are not saved: leaving asks first.
    await walk.click('[data-testid=nav-tasks]');
    await walk.find('[data-testid=unsaved-question]');
    await look('unsaved-question');
    await walk.click('[data-testid=unsaved-discard]');
    await walk.waitForPath(`/p/${project.id}/tasks`);
    await noticesEnglish();
  });

  test('tasks and settings', async () => {
    const project = session.project ?? (await command('project_create', { input: { title: 'Quiet Tasks' } }));
    await walk.go(`/p/${project.id}/tasks`);
    await walk.find('[data-testid=task-list]');
    await look('tasks');
    await walk.go('/settings');
    await walk.find('[data-testid=account-signed-in]');
    await look('settings');
    await walk.click('[role=tab][data-tab=ai]');
    await walk.find('[data-testid=resolution-picker]');
    await look('settings-ai');
    await walk.click('[role=tab][data-tab=other]');
    await walk.find('[data-testid=language-picker]');
    // The language buttons name each language in its own tongue.
    await look('settings-other', { allowed: ['中文'] });
  });
});
