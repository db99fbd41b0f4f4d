// The asset library in the real window against fakecloud: create a character
// in the wizard with one dropped picture, generate its picture set, see the
// avatar on its card, edit it into version 2, give it a preset voice, and be
// refused when deleting it while a shot uses it. A PNG of each screen goes
// to build/e2e-shots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('assets, the wizard and picture sets in the real window', { timeout: 240000 }, () => {
  let session;
  let walk;
  const scratch = mkdtempSync(join(tmpdir(), 'vistora-e2e-assets-'));
  const picture = join(scratch, 'face.PNG');

  before(async () => {
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=400x240', '-frames:v', '1', '-f', 'image2', '-c:v', 'png', picture]);
    session = await startWalk(binary);
    ({ walk } = session);
  });

  after(async () => {
    await session?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('create, picture set, edit, voice and the in-use refusal', async () => {
    await walk.signIn('assets@vistora.test', 'assets-pass-1');
    const project = await walk.command('project_create', { input: { title: '雾港', aspect_ratio: '9:16' } });
    await walk.go(`/p/${project.id}/assets`);
    await walk.find('[data-testid=assets-empty]');
    await walk.keepNotices();

    // The wizard, with one picture dropped on the window.
    await walk.click('[data-testid=asset-new]');
    await walk.find('[data-testid=wizard-counter]', { text: '第 1/4 步' });
    await walk.type('input[name=wizard-name]', '林夏');
    await walk.click('[data-testid=wizard-next]');
    await walk.type('textarea[name=wizard-desc]', '短发，灰色风衣');
    await walk.click('[data-testid=wizard-next]');
    await walk.type('textarea[name=wizard-persona]', '冷静');
    await walk.click('[data-testid=wizard-next]');
    await walk.click('[data-testid=wizard-add-picture]');
    await walk.find('[data-testid=image-editor]');
    await walk.dropFiles([picture]);
    await walk.find('[data-testid=image-editor] .reactEasyCrop_Image');
    await walk.screenshot('image-editor');
    await walk.click('[data-testid=image-apply]');
    await walk.find('[data-testid=wizard-picture]');
    await walk.screenshot('asset-wizard');
    await walk.click('[data-testid=wizard-next]');
    await walk.find('[data-testid=wizard-created]', { text: '「林夏」已创建' });
    const [created] = await walk.command('asset_list', { projectId: project.id, kind: 'character' });
    assert.equal(JSON.parse(created.ref_images).length, 1);

    // The picture set: one base picture, then the avatar and the three-view.
    await walk.click('[data-testid=wizard-gen-images]');
    await walk.click('[data-testid=gen-base]');
    await walk.click('[data-testid=gen-take]', { ms: 60000 });
    await walk.click('[data-testid=gen-next]');
    await walk.find('[data-view=avatar] [data-testid=view-picture]', { ms: 60000 });
    await walk.find('[data-view=full] [data-testid=view-picture]', { ms: 60000 });
    await walk.screenshot('image-set-dialog');
    await walk.click('[data-testid=gen-confirm]');
    await walk.noticeShown('success:已加入 2 张素材图');

    const [withSet] = await walk.command('asset_list', { projectId: project.id, kind: 'character' });
    const extra = JSON.parse(withSet.extra);
    const refs = JSON.parse(withSet.ref_images);
    assert.ok(extra.avatar, 'the avatar is set');
    assert.equal(refs.length, 2);
    assert.equal(refs.filter((r) => r.primary).length, 1);
    assert.equal(refs.find((r) => r.primary).path, refs[1].path, 'the three-view is primary');
    await walk.find(`[data-testid=asset-card-picture][data-path="${extra.avatar}"]`);
    const card = await walk.run(() => {
      const img = document.querySelector('[data-testid=asset-card-picture]');
      return img.decode().then(() => ({ path: img.dataset.path, width: img.naturalWidth }));
    });
    assert.deepEqual(card, { path: extra.avatar, width: 512 }, 'the card shows the avatar');
    await walk.screenshot('assets');

    // A shot uses the character.
    const episode = await walk.command('episode_create', { projectId: project.id });
    const shot = await walk.command('shot_create', { episodeId: episode.id });
    await walk.command('shot_set_assets', { shotId: shot.id, picks: [{ asset_id: withSet.id }] });

    // Edit the description: a new version.
    await walk.click('[data-testid=asset-card]');
    await walk.find('[data-testid=asset-editor] [data-testid=editor-avatar]');
    await walk.type('textarea[name=asset-desc]', '，左眉有疤');
    await walk.screenshot('asset-editor');
    await walk.click('[data-testid=asset-save]');
    // Every change of the references was a version of its own, so the edit makes the next one.
    const edited = withSet.head_version + 1;
    await walk.noticeShown(`success:已保存，产生新版本 v${edited}`);
    await walk.find('[data-testid=asset-version]', { text: `v${edited}` });

    // A male preset voice; the version stays.
    await walk.click('[data-testid=asset-card]');
    await walk.click('[data-testid=voice-row][data-voice-id=fake-voice-m]');
    await walk.keepNotices();
    await walk.click('[data-testid=asset-save]');
    await walk.noticeShown(`success:已保存，产生新版本 v${edited}`);
    const [voiced] = await walk.command('asset_list', { projectId: project.id, kind: 'character' });
    const voicedExtra = JSON.parse(voiced.extra);
    assert.equal(voicedExtra.voice_id, 'fake-voice-m');
    assert.equal(voicedExtra.avatar, extra.avatar, 'the avatar is kept');

    // Deleting while a shot uses it is refused with the count.
    await walk.click('[data-testid=asset-card]');
    await walk.click('[data-testid=asset-delete]');
    await walk.noticeShown('error:该素材被 1 个分镜引用，无法删除');
    assert.equal((await walk.command('asset_list', { projectId: project.id })).length, 1);
    await walk.click('[role=dialog] button[aria-label=close]');

    await walk.click('[data-testid=asset-tab-voice]');
    await walk.find('[data-testid=voice-card]', { text: 'Yu' });
    await walk.screenshot('voices');
  });
});
