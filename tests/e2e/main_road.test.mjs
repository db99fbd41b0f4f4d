// The road a new user walks from signing in to a finished film, by clicks and
// typing alone in the real window against fakecloud: a project with a style,
// a character from the asset wizard, an episode the AI writes and splits into
// shots, a take generated from the storyboard, the timeline imported and
// rendered to an MP4, and the project exported as a package through the native
// save dialog (typed into with xdotool). Back-end commands only check what the
// clicks left behind. A PNG of each step goes to
// build/e2e-shots/main-road-<step>.png.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/processes.mjs';
import { newDialog, saveShot, settledScreen, shownWindows } from './support/screen.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const AI_MS = 60000;
const GENERATION_MS = 90000; // a fakecloud job answers on its third poll
const RENDER_MS = 120000;

describe('the main road in the real window', { timeout: 290000 }, () => {
  let session;
  let walk;
  const scratch = mkdtempSync(join(tmpdir(), 'vistora-e2e-main-road-'));
  const step = (name) => walk.screenshot(`main-road-${name}`);

  before(async () => {
    session = await startWalk(binary);
    walk = session.walk;
  });

  after(async () => {
    await session?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('from signing in to a rendered film and a project package', async () => {
    await walk.signIn('road@vistora.test', 'road-pass-1');
    await walk.find('[data-testid=new-project]');
    await step('01-signed-in');

    // A project with a style, created on the projects screen.
    await walk.click('[data-testid=new-project]');
    await walk.type('input[name=title]', '雨港来信');
    await walk.click('[data-testid=genre-pills] button', { text: '悬疑' });
    await walk.click('[data-testid=style-grid] button', { text: 'Neon night' });
    await walk.click('[data-testid=aspect-16\\:9]');
    await step('02-new-project');
    await walk.click('[data-testid=project-create]');
    await walk.find('[data-screen=WorkbenchScreen] [data-testid=workbench-title]', { text: '雨港来信' });

    // Back to the list and into the project again from its card.
    await walk.click('button[title]', { text: '雨港来信' });
    await walk.find('[data-screen=ProjectsScreen] [data-testid=project-card]', { text: '雨港来信' });
    await walk.click('[data-testid=project-card]', { text: '雨港来信' });
    await walk.find('[data-testid=style-card]', { text: 'neon lights' });
    const projectId = await walk.run(() => location.hash.split('/')[2]);
    await step('03-workbench');

    // A character through the asset wizard.
    await walk.click('[data-testid=nav-assets]');
    await walk.find('[data-testid=assets-empty]');
    await walk.click('[data-testid=asset-new]');
    await walk.find('[data-testid=wizard-counter]', { text: '第 1/4 步' });
    await walk.type('input[name=wizard-name]', '林夏');
    await walk.click('[data-testid=wizard-next]');
    await walk.type('textarea[name=wizard-desc]', '短发，灰色风衣');
    await walk.click('[data-testid=wizard-next]');
    await walk.type('textarea[name=wizard-persona]', '冷静，寡言');
    await walk.click('[data-testid=wizard-next]');
    await step('04-asset-wizard');
    await walk.click('[data-testid=wizard-next]');
    await walk.find('[data-testid=wizard-created]', { text: '「林夏」已创建' });
    await walk.click('[data-testid=wizard-finish]');
    await walk.find('[data-testid=asset-card]', { text: '林夏' });
    await step('05-assets');
    const characters = await walk.command('asset_list', { projectId, kind: 'character' });
    assert.deepEqual(characters.map((a) => a.name), ['林夏']);

    // An episode the AI writes.
    await walk.click('[data-testid=nav-episodes]');
    await walk.find('[data-testid=episodes-empty]');
    await walk.click('[data-testid=episode-new]');
    await walk.find('[data-testid=editor-heading]', { text: '第 1 集' });
    await walk.click('[data-testid=episode-ai-write]');
    await walk.find('[data-testid=ai-episode-dialog]');
    await walk.type('textarea[name=ai-logline]', '失联三年的旧友在雨夜登门');
    await step('06-ai-write');
    await walk.click('[data-testid=ai-generate]');
    await walk.find('[data-testid=editor-heading]', { text: '雨夜重逢', ms: AI_MS });
    assert.match(await walk.value('[data-testid=script-field]'), /^场1 /);
    await step('07-script');

    // Split into shots.
    await walk.click('[data-testid=episode-split]');
    await walk.find('[role=dialog]', { text: '即将用 AI 把本集剧本拆解成分镜' });
    await walk.click('[role=dialog] button', { text: '确认' });
    await walk.find('[data-screen=ShotsScreen]', { ms: AI_MS });
    await walk.find('[data-testid=shots-count]', { text: '3 镜', ms: AI_MS });
    await step('08-storyboard');

    // One take from the storyboard, waited for on the card.
    await walk.click('[data-testid=shot-generate]');
    await walk.find('[data-testid=take-card] video', { ms: GENERATION_MS });
    await walk.find('[data-testid=shot-generate]', { text: '生成本镜' });
    await walk.run(() => {
      document.querySelector('[data-testid=take-card]').scrollIntoView({ block: 'center' });
      return true;
    });
    await step('09-take');
    await walk.orPicture(waitFor('the take\'s first frame', () => walk.showsPicture('[data-testid=take-card] video'), 30000));

    // The timeline: import the takes and render the film.
    await walk.click('[data-testid=nav-editor]');
    await walk.find('[data-testid=editor-empty]');
    await walk.click('[data-testid=editor-empty] button');
    await walk.orPicture(waitFor('the imported clip', () => walk.run(() => document.querySelectorAll('[data-clip]').length === 1), 30000));
    await walk.orPicture(waitFor('the picture at the playhead', () => walk.showsPicture('[data-testid=preview-stage]'), 30000));
    await step('10-timeline');
    await walk.click('[data-testid=editor-export]');
    await walk.find('[data-testid=export-dialog]');
    await walk.orPicture(waitFor('the download folder', () => walk.run(() => !!document.querySelector('[data-testid=export-folder]')?.title), 10000));
    const folder = await walk.run(() => document.querySelector('[data-testid=export-folder]').title);
    await step('11-export-dialog');
    await walk.click('[data-testid=export-run]');
    await walk.find('[data-testid=export-done]', { ms: RENDER_MS });
    await step('12-exported');
    const film = join(folder, await walk.run(() => document.querySelector('[data-testid=export-file]').textContent));
    assert.ok(existsSync(film), film);
    const probe = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v', '-show_entries', 'stream=codec_type', '-of', 'csv=p=0', film], { encoding: 'utf8' });
    assert.equal(probe.status, 0, probe.stderr);
    assert.match(probe.stdout, /video/);
    await walk.click('[data-testid=export-done]');

    // The project as a package, from its card on the projects screen; the
    // native save dialog is answered by typing a path into it.
    await walk.click('button[title]', { text: '雨港来信' });
    await walk.find('[data-testid=project-card]', { text: '雨港来信' });
    const pkg = join(scratch, 'rain-harbour.vspkg');
    await walk.keepNotices();
    const before = new Set(shownWindows().map((w) => w.id));
    await walk.click('[data-testid=project-export]');
    const chooser = (await walk.orPicture(waitFor('the save dialog', async () => newDialog(before), 15000))).id;
    saveShot(await settledScreen(15000), 'main-road-13-package-dialog');
    execFileSync('xdotool', ['windowfocus', '--sync', chooser, 'key', '--clearmodifiers', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '20', pkg]);
    execFileSync('xdotool', ['key', 'Return']);
    await walk.noticeShown('success:', RENDER_MS);
    await step('14-package-exported');
    assert.ok(existsSync(pkg) && statSync(pkg).size > 0, pkg);
    const info = await walk.command('project_package_info', { srcFile: pkg });
    assert.equal(info.title ?? info.project?.title, '雨港来信', JSON.stringify(info));
  });
});
