// The timeline editor in the real window against fakecloud: generated takes
// are auto-imported, a clip is dragged with snapping and split, a text and a
// mosaic go on, subtitles come from the dialogue, a save survives leaving the
// screen, the preview plays across a clip boundary and the export writes an
// MP4 that ffprobe reads back. Shots of the editor, its inspectors and the
// export dialog go to build/e2e-shots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/app_session.mjs';
import { startWalk } from './support/walk.mjs';

const binary = process.env.VISTORA_BIN;
assert.ok(binary, 'VISTORA_BIN names the app binary');

describe('timeline editor in the real window', { timeout: 280000 }, () => {
  let session;
  let app;
  let walk;

  const cmd = async (name, args) => {
    const { reply, thrown } = await app.bridge({ kind: 'command', name, args });
    if (thrown || !reply || 'error' in reply) throw new Error(`${name}: ${thrown ?? JSON.stringify(reply)}`);
    return reply.ok ?? reply.value ?? reply;
  };
  const clipBoxes = () =>
    walk.run(() => [...document.querySelectorAll('[data-clip]')].map((e) => ({ id: e.dataset.clip, kind: e.dataset.kind, left: parseFloat(e.style.left), width: parseFloat(e.style.width) })));

  /** Presses on the centre of `css` (or `inset` px inside its top left corner) and moves by dx pixels before letting go. */
  const dragBy = async (css, dx, inset = null) => {
    const box = await walk.run((s, i) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return i === null ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : { x: Math.round(r.left + i), y: Math.round(r.top + i) };
    }, css, inset);
    await app.command('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: box.x, y: box.y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', x: box.x + Math.round(dx / 2), y: box.y, origin: 'viewport', duration: 100 },
          { type: 'pointerMove', x: box.x + dx, y: box.y, origin: 'viewport', duration: 100 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await app.command('DELETE', '/actions');
  };

  before(async () => {
    session = await startWalk(binary);
    ({ app, walk } = session);
  });

  after(async () => {
    await session?.stop();
  });

  test('import, edit, save, play and export a timeline', async () => {
    await walk.signIn('editor@vistora.test', 'editor-pass-1');
    const project = await cmd('project_create', { input: { title: '剪辑/走查', aspect_ratio: '16:9' } });
    const episode = await cmd('episode_create', { projectId: project.id, title: '第一集' });
    const shots = [];
    for (const [action, dialogue] of [['雨夜站台，列车进站', '林夏：你终于来了。'], ['车门打开，人群涌出', '周野：我一直在等。']]) {
      const shot = await cmd('shot_create', { episodeId: episode.id });
      await cmd('shot_update', { id: shot.id, patch: { action_prompt: action, dialogue } });
      await cmd('shot_generate', { shotId: shot.id });
      shots.push(shot.id);
    }
    await waitFor('both takes', async () => {
      for (const id of shots) if ((await cmd('take_list', { shotId: id })).length === 0) return false;
      return true;
    }, 90000);

    await walk.go(`/p/${project.id}/editor`);
    await walk.find('[data-testid=editor-empty]');
    await walk.screenshot('editor-empty');
    await walk.click('[data-testid=editor-empty] button');
    await waitFor('two imported clips', async () => (await clipBoxes()).length === 2, 30000);
    // At rest, right after the import, the preview shows the frame at the playhead.
    await walk.orPicture(waitFor('the picture at the playhead', () => walk.showsPicture('[data-testid=preview-stage]'), 30000));
    await walk.screenshot('editor-imported');

    // Drag the second clip 3 s right, then back to within a few pixels of the first clip's end: it snaps there.
    let [first, second] = await clipBoxes();
    // The clip is laid out again only after the drop has reached the timeline state, so wait for it.
    await dragBy(`[data-clip="${second.id}"]`, 120);
    await waitFor('the clip to follow the drag', async () => Math.abs((await clipBoxes())[1].left - (second.left + 120)) < 2, 5000);
    await dragBy(`[data-clip="${second.id}"]`, -115);
    await waitFor('the clip to snap to the end of the one before', async () => {
      [first, second] = await clipBoxes();
      return second.left === first.left + first.width;
    }, 5000);

    // Split the first clip in its middle.
    await walk.run((x) => {
      const ruler = document.querySelector('[data-testid=editor-ruler]');
      const r = ruler.getBoundingClientRect();
      ruler.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + x, clientY: r.top + 5 }));
      return true;
    }, first.left + first.width / 2);
    await walk.click(`[data-clip="${first.id}"]`);
    await walk.click('[data-testid=editor-toolbar] button', { text: '分割' });
    await waitFor('the split', async () => (await clipBoxes()).length === 3, 5000);

    await walk.click('[data-testid=editor-toolbar] button', { text: '文字' });
    await walk.find('[data-testid=text-inspector]');
    await walk.screenshot('editor-text-inspector');
    await walk.click('[data-testid=editor-toolbar] button', { text: '马赛克' });
    await walk.find('[data-testid=mosaic-inspector]');
    await walk.find('[data-testid=mosaic-box]');
    await walk.screenshot('editor-mosaic-inspector');
    // Dragged from near its corner, the mosaic moves by the pointer's travel and no more.
    const mosaicLeft = () => walk.run(() => document.querySelector('[data-testid=mosaic-box]').getBoundingClientRect().left);
    const mosaicFrom = await mosaicLeft();
    await dragBy('[data-testid=mosaic-box]', 40, 6);
    await waitFor('the mosaic to follow the drag', async () => Math.abs((await mosaicLeft()) - (mosaicFrom + 40)) < 2, 5000);

    await walk.click('[data-testid=editor-toolbar] button', { text: '一键字幕' });
    await walk.click('button', { text: '按台词生成' });
    await walk.find('[data-kind=subtitle]', { ms: 30000 });
    await walk.screenshot('editor-subtitles');

    // Save, leave and come back: the same clips are there.
    const before = (await clipBoxes()).map((c) => `${c.kind}@${c.left}`).sort();
    await walk.click('[data-testid=editor-save]');
    await waitFor('the save', () => walk.run(() => document.querySelector('[data-testid=editor-save]').dataset.variant === 'secondary'), 15000);
    // A route changes after the hash does: wait for each screen, so the clips counted are the reloaded ones.
    await walk.go(`/p/${project.id}/shots`);
    await walk.find('[data-screen=ShotsScreen]');
    await walk.go(`/p/${project.id}/editor`);
    await waitFor('the saved timeline', async () =>
      !(await walk.run(() => !!document.querySelector('[data-screen=ShotsScreen]'))) && (await clipBoxes()).length === before.length, 15000);
    assert.deepEqual((await clipBoxes()).map((c) => `${c.kind}@${c.left}`).sort(), before);
    assert.ok(before.some((k) => k.startsWith('text@')) && before.some((k) => k.startsWith('mosaic@')));
    await walk.screenshot('editor');

    // Play from the start: the picture moves on to the next clip's file.
    await walk.run(() => {
      document.querySelector('[data-testid=editor-ruler]').dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: -1000 }));
      return true;
    });
    await walk.click('[data-testid=editor-toolbar] button', { text: '播放' });
    const firstSrc = await walk.run(() => document.querySelector('[data-testid=preview-video]').currentSrc);
    const picture = () => walk.run(() => {
      const v = document.querySelector('[data-testid=preview-video]');
      return { src: v.currentSrc, time: v.currentTime, paused: v.paused, error: v.error?.code ?? null, ready: v.readyState };
    });
    try {
      await waitFor('playback across a clip boundary', async () => {
        const v = await picture();
        return v.src !== '' && v.src !== firstSrc && !v.paused;
      }, 40000);
    } catch (err) {
      err.message += ` (picture: ${JSON.stringify(await picture())}, first ${firstSrc})`;
      throw err;
    }
    await walk.click('[data-testid=editor-toolbar] button', { text: '暂停' });

    await walk.click('[data-testid=editor-export]');
    await walk.find('[data-testid=export-dialog]');
    await waitFor('the download folder', () => walk.run(() => !!document.querySelector('[data-testid=export-folder]')?.title), 10000);
    const folder = await walk.run(() => document.querySelector('[data-testid=export-folder]').title);
    mkdirSync(folder, { recursive: true });
    await walk.screenshot('export-dialog');
    await walk.click('[data-testid=export-run]');
    await walk.find('[data-testid=export-done]', { ms: 120000 });
    await walk.find('[data-testid=export-progress]', { text: '100%' });
    await walk.screenshot('export-dialog-done');
    const out = `${folder.replace(/\/+$/, '')}/${await walk.run(() => document.querySelector('[data-testid=export-file]').textContent)}`;
    assert.match(out, /剪辑_走查_\d{8}_\d{6}\.mp4$/);
    const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name:format=duration', '-of', 'json', out], { encoding: 'utf8' });
    assert.equal(probe.status, 0, probe.stderr);
    const info = JSON.parse(probe.stdout);
    const codecs = info.streams.map((s) => s.codec_name).sort();
    assert.deepEqual(codecs, ['aac', 'h264']);
    const length = await walk.run(() => document.querySelector('[data-testid=editor-time]').textContent.split(' / ')[1]);
    const [mm, ss] = length.split(':').map(Number);
    assert.ok(Math.abs(Number(info.format.duration) - (mm * 60 + ss)) < 1.5, `duration ${info.format.duration} vs ${length}`);
  });
});
