import { describe, expect, it } from 'vitest';
import type { Take } from '../../api/types';
import { assetBasePrompt, assetImageViews, taskIdOf, watchStep } from './imageSet';
import { statusKey, voiceAssetInput } from './voiceLook';

const take = (id: string) => ({ id, file_path: `media/${id}.png` }) as Take;

describe('image set prompts and views', () => {
  it('a scene trims its description and has one primary view', () => {
    expect(assetBasePrompt('scene', '  雨夜站台 ')).toBe('雨夜站台，主视角全景，高清，光影层次丰富');
    const views = assetImageViews('scene', ' 雨夜站台 ');
    expect(views.map((v) => [v.key, v.primary])).toEqual([['front', true]]);
  });

  it('views by kind, in order, with their flags', () => {
    expect(assetImageViews('character', 'd').map((v) => [v.key, v.isAvatar, v.primary])).toEqual([
      ['avatar', true, false],
      ['full', false, true],
    ]);
    expect(assetImageViews('prop', 'd').map((v) => v.key)).toEqual(['front', 'side', 'angle']);
    expect(assetImageViews('voice', 'd')).toEqual([]);
    expect(assetBasePrompt('voice', ' d ')).toBe('d');
  });
});

describe('watching a task', () => {
  it.each([
    ['polling', 4, 4, false, true],
    ['polling', 2, 4, false, false],
    ['succeeded', 0, 1, true, true],
    ['succeeded', 1, 4, false, true],
    ['failed', 0, 1, true, true],
    ['canceled', 1, 2, true, true],
    ['queued', 0, 1, false, false],
  ] as const)('%s with %d of %d takes: failed %s, done %s', (status, have, wanted, failed, done) => {
    const takes = Array.from({ length: have }, (_, i) => take(`t${i}`));
    expect(watchStep({ status, error_code: null, takes }, wanted)).toMatchObject({ failed, done });
  });

  it('reads the task id of an answer', () => {
    expect(taskIdOf('t1')).toBe('t1');
    expect(taskIdOf({ task_id: 't2' })).toBe('t2');
    expect(taskIdOf(null)).toBe('');
  });
});

describe('voice assets', () => {
  it('keeps speed, emotion and sample; a cloned voice description ends in " · "', () => {
    expect(voiceAssetInput('p', { id: 'v', name: 'N', tag: 'T' }, 1.2, 'sad', 'media/s.mp3')).toEqual({
      project_id: 'p',
      kind: 'voice',
      name: 'N',
      desc_prompt: 'N · T',
      extra: { voice_type: 'v', speed_ratio: 1.2, emotion: 'sad', sample_path: 'media/s.mp3' },
    });
    expect(voiceAssetInput('p', { id: 'c', name: 'Mine', tag: '' }, 1, '', 'x').desc_prompt).toBe('Mine · ');
    expect(statusKey('training')).toBe('voice.statusTraining');
  });
});
