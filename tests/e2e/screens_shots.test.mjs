// The storyboard in the real window against fakecloud: an episode with three
// shots, assets picked on the card, one shot generated until its take plays
// from the media server, another take selected, and the rest of the episode
// generated in one batch that queues each shot once. Pictures of the list,
// the card and the takes go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/processes.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

const GENERATION_MS = 90000; // a fakecloud job answers on its third poll

describe('the storyboard in the real window', { timeout: 300000 }, () => {
  let session;
  let walk;

  const command = (name, args) => walk.command(name, args);

  before(async () => {
    session = await startWalk(binary);
    walk = session.walk;
  });

  after(() => session?.stop());

  test('pick assets, generate a shot, pick a take and batch-generate the rest', async () => {
    await walk.signIn('boarder@vistora.test', 'boarder-pass-1');

    const project = await command('project_create', { input: { title: '夜航西站', style_prompt: 'neon lights, rain' } });
    const episode = await command('episode_create', { projectId: project.id, title: '雨夜' });
    await command('asset_create', { input: { project_id: project.id, kind: 'character', name: '林夏', desc_prompt: 'young woman in a red raincoat' } });
    await command('asset_create', { input: { project_id: project.id, kind: 'scene', name: '站台', desc_prompt: 'empty night platform' } });
    const actions = ['林夏走上站台，雨水顺着雨衣滴落', '列车进站，灯光扫过她的脸', '她回头，站台空无一人'];
    const shots = [];
    for (const action of actions) {
      const shot = await command('shot_create', { episodeId: episode.id });
      await command('shot_update', { id: shot.id, patch: { action_prompt: action } });
      shots.push(shot);
    }

    await walk.go(`/p/${project.id}/shots?ep=${episode.id}`);
    await walk.find('[data-testid=shots-count]', { text: '3 镜' });
    await walk.find('[data-testid=shot-card] textarea[name=action]');
    assert.equal(await walk.value('[data-testid=shot-card] textarea[name=action]'), actions[0]);
    await walk.screenshot('storyboard-list');

    await walk.click('[data-testid=asset-tile]', { text: '林夏' });
    await walk.find('[data-testid=asset-tile][data-picked=true]', { text: '林夏' });
    await walk.click('[data-testid=asset-tile]', { text: '站台' });
    await walk.find('[data-testid=asset-tile][data-picked=true]', { text: '站台' });
    await walk.find('[data-testid=prompt-preview] [data-segment=character]');
    await walk.find('[data-testid=prompt-preview] [data-segment=scene]');
    await walk.find('[data-testid=shot-entry]', { text: '林夏' });
    await walk.screenshot('shot-card-assets');

    // One generation, followed to its end by the pushed task events alone.
    await walk.click('[data-testid=shot-generate]');
    await walk.find('[data-testid=shot-generate]', { text: '已入队' });
    await walk.find('[data-testid=take-card] video', { ms: GENERATION_MS });
    await walk.find('[data-testid=shot-generate]', { text: '生成本镜' });
    // Before anyone plays it, the take shows its first frame, not a black box.
    await walk.run(() => {
      document.querySelector('[data-testid=take-card]').scrollIntoView({ block: 'center' });
      return true;
    });
    await walk.orPicture(waitFor('the take\'s first frame', () => walk.showsPicture('[data-testid=take-card] video'), 30000));
    await walk.screenshot('shot-card-take-at-rest');
    const played = await walk.run(
      () =>
        new Promise((resolve) => {
          const video = document.querySelector('[data-testid=take-card] video');
          video.muted = true;
          video.addEventListener('timeupdate', () => resolve({ src: video.src, time: video.currentTime }), { once: true });
          video.play().catch((err) => resolve({ error: String(err) }));
        }),
    );
    assert.match(played.src ?? '', /^http:\/\/127\.0\.0\.1:\d+\//, JSON.stringify(played));
    assert.ok(played.time >= 0 && !played.error, JSON.stringify(played));

    // A second take, then the older one chosen by hand.
    await walk.click('[data-testid=shot-generate]');
    await walk.find('[data-testid=take-card]', { text: 'Take 2', ms: GENERATION_MS });
    await walk.find('[data-testid=shot-generate]', { text: '生成本镜' });
    await walk.click('[data-testid=take-card] [data-testid=take-select]', { text: '标记选用' });
    await walk.find('[data-testid=take-card][data-selected=true]', { text: 'Take 1' });
    await walk.screenshot('shot-card-takes');

    // The rest of the episode in one batch; a second start finds nothing left to send.
    await walk.click('[data-testid=shots-batch]');
    await walk.find('[role=dialog]', { text: '本集有 2 个待生成分镜' });
    await walk.screenshot('batch-confirm');
    await walk.keepNotices();
    await walk.click('button[data-variant=primary]', { text: '开始生成' });
    await walk.noticeShown('success:已提交 2 个分镜生成任务', 30000);
    await walk.click('[data-testid=shots-batch]', { text: '一键创建整集' });
    await walk.noticeShown('info:本集分镜都已生成');
    await walk.orPicture(
      waitFor(
        'every shot with a take',
        () => walk.run(() => [...document.querySelectorAll('[data-testid=shot-entry]')].every((e) => e.dataset.status === 'done' || e.dataset.status === 'review')),
        GENERATION_MS,
      ),
    );
    const tasks = await command('task_list', { limit: 100 });
    const perShot = (id) => tasks.filter((task) => task.target_id === id).length;
    assert.deepEqual(shots.map((s) => perShot(s.id)), [2, 1, 1]);
    await walk.screenshot('storyboard-all-generated');
  });
});
