import { describe, expect, it } from 'vitest';
import { addImportedMusic, addImportedVideo, addOverlay, drawnLines, mosaicArea, mosaicTile, readMosaic, readText, writeMosaic } from './overlays';
import { estimateMb, exportFailureKeys, exportFileName, progressOf, targetPath } from './exportVideo';
import { activeAt, blockWidth, frameAspect, frameVerdict, laneWidth, pictureClipAt, playStart, playTick, rulerTicks, subtitleAt, timeLabel, zoomIn, zoomOut } from './stage';
import type { Clip, Track } from './timeline';

function clip(id: string, start: number, len: number, more: Partial<Clip> = {}): Clip {
  return {
    id, take_id: '', file_path: `${id}.mp4`, src_duration: len, track: 0, start_s: start, in_s: 0, out_s: len,
    transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5, ...more,
  };
}
const track = (idx: number, more: Partial<Track> = {}): Track => ({ idx, kind: 'video', locked: 0, muted: 0, ...more });

describe('overlay parameters', () => {
  it.each([
    ['not JSON is the content', 'hello', { content: 'hello', size: 0.06, color: '#ffffff', font: 'pingfang' }],
    ['held size, unknown font', '{"content":"a","size":1,"font":"x"}', { content: 'a', size: 0.25, color: '#ffffff', font: 'pingfang' }],
  ])('text: %s', (_n, text, want) => expect(readText(text)).toEqual(want));

  it.each([
    ['not JSON gives defaults', '{', { shape: 'rect', w: 0.3, h: 0.3, strength: 0.12, style: 'pixel' }],
    ['circle takes h = w', '{"shape":"circle","w":0.5,"h":0.9}', { shape: 'circle', w: 0.5, h: 0.5, strength: 0.12, style: 'pixel' }],
    ['bounds', '{"w":3,"h":3,"strength":0,"style":"blur"}', { shape: 'rect', w: 1, h: 1, strength: 0.03, style: 'blur' }],
    ['small bounds', '{"w":0.001,"h":0.03}', { shape: 'rect', w: 0.02, h: 0.03, strength: 0.12, style: 'pixel' }],
  ])('mosaic: %s', (_n, text, want) => expect(readMosaic(text)).toEqual(want));

  it('switching to a circle writes h = w', () => {
    expect(readMosaic(writeMosaic('{"w":0.4,"h":0.9}', { shape: 'circle' })).h).toBe(0.4);
  });

  it.each([[0.12, 7], [0.03, 6], [0.4, 24]])('strength %s draws a %s px tile', (s, px) => expect(mosaicTile(s)).toBe(px));

  // Shares of the frame's width and height the export crops: w of the width, h of the height.
  const round = (b: Record<string, number>) => Object.fromEntries(Object.entries(b).map(([k, v]) => [k, Math.round(v * 1000) / 1000]));
  it.each([
    ['rect in the middle, 16:9', '{"w":0.3,"h":0.3}', 0.5, 0.5, 16 / 9, { left: 0.35, top: 0.35, width: 0.3, height: 0.3 }, { left: 0, top: 0, width: 1, height: 1 }],
    ['rect held inside the frame', '{"w":0.3,"h":0.4}', 0.95, 0.05, 16 / 9, { left: 0.7, top: 0, width: 0.3, height: 0.4 }, { left: 0, top: 0, width: 1, height: 1 }],
    ['circle, 16:9: as wide as the box is high', '{"shape":"circle","w":0.3}', 0.5, 0.5, 16 / 9, { left: 0.35, top: 0.35, width: 0.3, height: 0.3 }, { left: 0.219, top: 0, width: 0.563, height: 1 }],
    ['circle, 9:16: as high as the box is wide', '{"shape":"circle","w":0.3}', 0.5, 0.5, 9 / 16, { left: 0.35, top: 0.35, width: 0.3, height: 0.3 }, { left: 0, top: 0.219, width: 1, height: 0.563 }],
  ])('mosaic area: %s', (_n, text, x, y, aspect, box, shape) => {
    const a = mosaicArea(readMosaic(text), x, y, aspect);
    expect(round({ ...a.box })).toEqual(box);
    expect(round({ ...a.shape })).toEqual(shape);
  });

  it.each([
    ['one line', '一句很长的字幕', ['一句很长的字幕']],
    ['trimmed, empty lines left out', '  上  \n\n \n下 ', ['上', '下']],
    ['nothing', ' \n', []],
  ])('drawn lines: %s', (_n, text, want) => expect(drawnLines(text)).toEqual(want));
});

describe('frames on the stage', () => {
  // In 1 to 3 s of a source 2.5 s long.
  const c = clip('a', 4, 2, { in_s: 1, out_s: 3 });
  it.each([
    [1, 'frame'],
    [0.97, 'frame'],
    [0.9, 'before'],
    [2.46, 'frame'],
    [2.5, 'black'],
    [2.96, 'black'],
    [3, 'after'],
    [3.04, 'after'],
  ])('at %s s of the source: %s', (time, want) => expect(frameVerdict(c, time, 2.5)).toBe(want));

  it('a source of unknown length shows its frames', () => expect(frameVerdict(c, 2.9, NaN)).toBe('frame'));
});

describe('new material', () => {
  const ten = clip('a', 0, 10);
  it.each([
    ['playhead 9.5 on 10 s', [ten], 9.5, 9, 1],
    ['playhead 2 on 10 s', [ten], 2, 2, 3],
    ['a 0.5 s timeline', [clip('a', 0, 0.5)], 0, 0, 1],
  ])('text clip: %s', (_n, clips, p, start, len) => {
    const e = addOverlay({ clips, tracks: [track(0)], selected: null }, 'text', p, 1, 'Text');
    const t = e.clips[e.clips.length - 1];
    expect([t.start_s, t.out_s, t.track, e.tracks[1].kind]).toEqual([start, len, 1, 'text']);
  });

  it('unknown lengths give a 5 s video and 10 s music; music tracks go -1 then -2', () => {
    let e = addImportedVideo({ clips: [], tracks: [track(0)], selected: null }, 'v.mp4', 0, 1);
    expect(e.clips[0].out_s).toBe(5);
    e = addImportedMusic(addImportedMusic(e, 'm.mp3', 0, 2), 'm.mp3', 0, 3);
    expect(e.tracks.map((t) => t.idx)).toEqual([0, -1, -2]);
    expect(e.clips[1].out_s).toBe(10);
  });

  it.each([
    ['no track at all', [], 0],
    ['only an audio track below 0', [track(-1, { kind: 'audio' })], 0],
    ['only a text track', [track(0, { kind: 'text' })], 1],
  ] as const)('a video with no video track to go on makes one: %s', (_n, tracks, idx) => {
    const e = addImportedVideo({ clips: [], tracks: [...tracks], selected: null }, 'v.mp4', 3, 1);
    expect(e.clips[0].track).toBe(idx);
    expect(e.tracks).toContainEqual(track(idx));
  });

  it('a video goes to the end of the lowest av track, after any kind of clip', () => {
    const e = addImportedVideo({
      clips: [clip('a', 0, 2), clip('b', 0, 9, { track: 2 }), clip('t', 1, 5, { kind: 'text' })],
      tracks: [], selected: null,
    }, 'v.mp4', 3, 1);
    expect(e.clips[3]).toMatchObject({ track: 0, start_s: 6, id: 'vid-1' });
  });
});

describe('view math', () => {
  it('zoom steps', () => {
    expect([zoomOut(40), zoomOut(28), zoomOut(16), zoomOut(12), zoomIn(160), zoomIn(40)]).toEqual([28, 16, 12, 12, 160, 52]);
    expect([blockWidth(1, 12), blockWidth(1, 160)]).toEqual([20, 160]);
  });

  it('a 12 s ruler has 7 ticks labelled 00:00 to 00:30', () => {
    expect(rulerTicks(12).map(timeLabel)).toEqual(['00:00', '00:05', '00:10', '00:15', '00:20', '00:25', '00:30']);
    expect(timeLabel(65.9)).toBe('01:05');
  });
});

describe('preview', () => {
  const tracks = [track(0), track(1)];
  it('overlapping clips show the higher track; a locked track still shows, as the export renders it', () => {
    const clips = [clip('low', 0, 10), clip('high', 2, 3, { track: 1 })];
    expect(pictureClipAt(clips, 3)?.id).toBe('high');
    expect(pictureClipAt(clips, 1)?.id).toBe('low');
    expect(pictureClipAt(clips, 5)?.id).toBe('low');
  });

  it.each([
    ['inside a clip the playhead follows the picture', 1, 0.5, 1.2, 1.2],
    ['a picture behind the playhead holds it', 1, 0.5, 0.9, 1],
    ['a stalled picture holds the playhead', 1, 0.5, 1, 1],
    ['a picture not playing lets the clock run', 1, 0.5, null, 1.5],
    ['the picture at its out point moves on to the clip end', 1.9, 0.02, 1.98, 2],
    ['a gap runs on the clock, however long', 2.5, 0.25, null, 2.75],
    ['a gap runs up to the next clip\'s start, not past it', 3.9, 0.25, null, 4],
    ['a slow step in a gap never skips the next clip', 2.5, 3, null, 4],
    ['a slow step inside a clip stops at its end', 1, 3, null, 2],
  ] as const)('%s', (_n, p, dt, time, want) => {
    // A 0-2 s, a subtitle at 3 s, B from 4 s: the probe that once looped back to 0.
    const clips = [clip('a', 0, 2), clip('s', 3, 1, { kind: 'subtitle', track: 1 }), clip('b', 4, 2)];
    const step = playTick(clips, p, dt, time);
    expect(step.playhead).toBeCloseTo(want);
    expect(step.stop).toBe(false);
  });

  it('a cut whose times add up a hair short of the next clip\'s start leaves no gap on the stage', () => {
    // 4 + (2.9 - 2.2) is 4.699999999999999 in binary: the export has no frame between the two.
    const clips = [clip('d', 4, 0, { in_s: 2.2, out_s: 2.9 }), clip('e', 4.7, 0, { in_s: 0.3, out_s: 1 })];
    const step = playTick(clips, 4.69, 0.02, 2.895);
    expect(step.playhead).toBeLessThan(4.7);
    expect(pictureClipAt(clips, step.playhead)?.id).toBe('e');
  });

  it('a file shorter than its clip holds its last frame until the clip ends', () => {
    const clips = [clip('a', 0, 3, { src_duration: 2 }), clip('b', 3, 2)];
    expect(playTick(clips, 2.5, 0.1, null).playhead).toBeCloseTo(2.6);
  });

  it('stops at the timeline end, after a trailing text clip too', () => {
    const clips = [clip('a', 0, 2), clip('t', 2, 1, { kind: 'text' })];
    expect(playTick(clips, 1.99, 0.02, 1.99)).toEqual({ playhead: 2, stop: false });
    expect(playTick(clips, 2.9, 0.2, null)).toEqual({ playhead: 3, stop: true });
  });

  it.each([
    ['in a gap Play starts where the playhead is', 5, 5],
    ['0.03 s before the end it starts again from 0', 6.97, 0],
  ])('play start: %s', (_n, p, want) => {
    const clips = [clip('a', 0, 1), clip('b', 2, 1), clip('c', 6, 1)];
    expect(playStart(clips, p)).toBe(want);
  });

  it('only av clips on locked tracks still play', () => {
    const clips = [clip('a', 1, 2, { track: 1 })];
    expect(playStart(clips, 0)).toBe(0);
    expect(pictureClipAt(clips, 1.5)?.id).toBe('a');
    expect(playStart([clip('t', 0, 2, { kind: 'text' })], 0)).toBeNull();
  });

  it('texts and subtitles of a muted track are not drawn; its mosaics are', () => {
    const clips = [
      clip('s', 0, 2, { kind: 'subtitle', track: 1 }), clip('t', 0, 2, { kind: 'text', track: 1 }), clip('m', 0, 2, { kind: 'mosaic', track: 1 }),
    ];
    const muted = [track(0), track(1, { muted: 1 })];
    expect([subtitleAt(clips, muted, 1), activeAt(clips, muted, 'text', 1), activeAt(clips, muted, 'mosaic', 1).map((c) => c.id)])
      .toEqual([undefined, [], ['m']]);
    expect(subtitleAt(clips, tracks, 1)?.id).toBe('s');
  });

  it.each([['16:9', 16 / 9], ['1:1', 1], ['9:16', 9 / 16], ['4:3', 9 / 16], [undefined, 9 / 16]] as const)(
    'a %s project gives a stage of the export frame', (aspect, want) => expect(frameAspect(aspect)).toBe(want));

  it('the lanes reach the ruler\'s last tick', () => {
    // 10 s at 40 px/s: ticks to 25 s, 1000 px
    expect(laneWidth(10, 40)).toBeGreaterThanOrEqual(25 * 40 + 32);
    expect(laneWidth(1, 12)).toBe(600);
  });
});

describe('export video', () => {
  const at = new Date(2026, 2, 14, 9, 5, 7);
  it.each([
    ['A/B: C?', 'A_B_ C__20260314_090507.mp4'],
    [undefined, 'export_20260314_090507.mp4'],
  ])('title %s', (title, want) => expect(exportFileName(title, at)).toBe(want));

  it.each([[10, 720, 3], [10, 1080, 6], [1, 720, 1], [1, 1080, 1]] as const)('%s s at %s is %s MB', (len, h, mb) =>
    expect(estimateMb(len, h)).toBe(mb));

  it('one slash between folder and file; progress rounded, at most 100', () => {
    expect(targetPath('D:/out/', 'f.mp4')).toBe('D:/out/f.mp4');
    expect([progressOf(49.5), progressOf(120), progressOf('x')]).toEqual([50, 100, null]);
  });

  it.each([
    [{ code: 'E_CONFLICT', detail: 'the destination is being written already' }, ['edit.exportBusy']],
    [{ code: 'E_PARAM', detail: 'x' }, ['errors.E_PARAM', 'errors.unknown']],
    ['shell refused', ['errors.unknown']],
  ])('a failure %j shows %j', (err, keys) => expect(exportFailureKeys(err)).toEqual(keys));
});
