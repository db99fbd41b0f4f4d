import { describe, expect, it } from 'vitest';
import type { Asset } from '../../api/types';
import {
  assetAge,
  assetDraft,
  assetHueGradient,
  assetPatch,
  cardPicture,
  draftEdited,
  inUseCount,
  mergedExtra,
  parseAssetExtra,
  presetsForGender,
  readVoiceListing,
  voiceForGender,
  wizardCounter,
  wizardCreateInput,
  wizardSteps,
  withPicture,
  wizardBegun,
} from './assetLook';

const asset = (over: Partial<Asset> = {}): Asset => ({
  id: 'a1',
  project_id: 'p',
  kind: 'character',
  name: '林夏',
  name_en: null,
  head_version: 1,
  extra: null,
  created_at: 1,
  updated_at: 1,
  desc_prompt: '短发',
  persona_prompt: '冷静',
  ref_images: '[]',
  variant: null,
  ref_count: 0,
  ...over,
});

const listing = readVoiceListing({
  cloned: [{ id: 'c1', name: '我的声音', status: 'active' }],
  presets: [
    { id: 'm1', name: '青年男声', gender: 'male', tag: '温柔' },
    { id: 'f1', name: '少女', gender: 'Female', tag: '甜美' },
    { id: 'f2', name: '御姐', gender: '女', tag: '' },
    { id: 'n1', name: '旁白', tag: '中性' },
  ],
});

describe('asset extra and age', () => {
  it.each([
    [null, {}],
    ['', {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['{"age":3,"x":1}', { age: 3, x: 1 }],
  ])('parseAssetExtra(%j)', (text, want) => expect(parseAssetExtra(text)).toEqual(want));

  it.each([
    ['{"age":"29岁"}', 29],
    ['{"age":29}', 29],
    ['{"age":0}', undefined],
    ['{"age":-3}', undefined],
    ['{"age":"abc"}', undefined],
    [null, undefined],
  ])('assetAge of %s is %s', (extra, want) => expect(assetAge({ extra })).toBe(want));
});

describe('card look', () => {
  it('the gradient follows the id hash and is stable', () => {
    // "ab": (0*31+97)%360=97, (97*31+98)%360=(3007+98)%360=225
    expect(assetHueGradient('ab')).toBe('linear-gradient(135deg, hsl(225 18% 24%), hsl(265 16% 14%))');
    expect(assetHueGradient('x-y')).toBe(assetHueGradient('x-y'));
  });

  it('the avatar wins over references, else the primary or first reference', () => {
    const refs = [
      { path: 'r1.png', view: null, primary: false },
      { path: 'r2.png', view: null, primary: false },
      { path: 'r3.png', view: null, primary: false },
    ];
    expect(cardPicture({ extra: '{"avatar":"av.png"}' }, refs)).toBe('av.png');
    expect(cardPicture({ extra: null }, refs)).toBe('r1.png');
    expect(cardPicture({ extra: '{"avatar":""}' }, [refs[0], { ...refs[1], primary: true }])).toBe('r2.png');
    expect(cardPicture({ extra: null }, [])).toBeUndefined();
  });
});

describe('voices by gender', () => {
  it('female keeps Female and 女 presets and those without gender; male the others', () => {
    expect(presetsForGender(listing.presets, '女').map((p) => p.id)).toEqual(['f1', 'f2', 'n1']);
    expect(presetsForGender(listing.presets, '男').map((p) => p.id)).toEqual(['m1', 'n1']);
  });

  it.each([
    ['m1', '女', ''],
    ['m1', '男', 'm1'],
    ['f1', '男', ''],
    ['c1', '女', 'c1'],
    ['n1', '女', 'n1'],
    ['', '女', ''],
  ] as const)('voice %s under %s stays as %j', (voice, gender, want) => expect(voiceForGender(voice, gender, listing)).toBe(want));

  it('a missing list reads as empty', () => {
    expect(readVoiceListing({ presets: [{ id: 'x', name: 'X' }] })).toEqual({ cloned: [], presets: [{ id: 'x', name: 'X' }] });
    expect(readVoiceListing(null)).toEqual({ cloned: [], presets: [] });
  });
});

describe('editor changes', () => {
  const opened = assetDraft(asset({ extra: JSON.stringify({ gender: '女', voice_id: 'm1' }) }));

  it.each([
    ['nothing typed', {}, false],
    ['the name', { name: '林夏夏' }, true],
    ['the description', { desc: '长发' }, true],
    ['the persona', { persona: '' }, true],
    ['the gender', { gender: '男' as const }, true],
    ['the avatar', { avatar: 'a.png' }, true],
    // The editor clears a preset voice of the other gender by itself.
    ['only the voice the editor cleared', { voiceId: '' }, false],
    ['another voice', { voiceId: 'f1' }, true],
  ])('%s: edited %s', (_, change, edited) => expect(draftEdited({ ...opened, voiceId: '', ...change }, opened, listing)).toBe(edited));
});

describe('editor save', () => {
  it('gender only: name and extra, no description, so the version stays', () => {
    const a = asset({ extra: '{"gender":"男","age":29}' });
    const opened = assetDraft(a);
    const edited = { ...opened, gender: '女' as const };
    const extra = mergedExtra(parseAssetExtra(a.extra), opened, edited, listing);
    const patch = assetPatch(a, edited, extra);
    expect(patch).toEqual({ name: '林夏', extra: { gender: '女', age: 29 } });
    expect('desc_prompt' in patch).toBe(false);
  });

  it('persona change sends description and persona; emptied persona and English name are left out', () => {
    const a = asset({ name_en: 'Lin' });
    expect(assetPatch(a, { ...assetDraft(a), persona: '热情' }, {})).toMatchObject({ desc_prompt: '短发', persona_prompt: '热情' });
    const emptied = assetPatch(a, { ...assetDraft(a), persona: '', nameEn: '' }, {});
    expect(emptied.desc_prompt).toBe('短发');
    expect('persona_prompt' in emptied).toBe(false);
    expect('name_en' in emptied).toBe(false);
  });

  it('scenes and props send no extra', () => {
    const a = asset({ kind: 'scene' });
    expect('extra' in assetPatch(a, assetDraft(a), { gender: '男' })).toBe(false);
  });

  it('an avatar written meanwhile survives a save that did not touch it', () => {
    const a = asset({ extra: '{"gender":"男"}' });
    const opened = assetDraft(a);
    const edited = { ...opened, age: '30', voiceId: 'm1' };
    const fresh = { gender: '男', avatar: 'media/new-avatar.png', mood: 'kept' };
    expect(mergedExtra(fresh, opened, edited, listing)).toEqual({
      gender: '男',
      avatar: 'media/new-avatar.png',
      mood: 'kept',
      age: 30,
      voice_id: 'm1',
      voice_name: '青年男声',
    });
  });

  it('a cleared avatar and voice are removed from extra', () => {
    const a = asset({ extra: '{"gender":"男","avatar":"a.png","voice_id":"m1","voice_name":"青年男声"}' });
    const opened = assetDraft(a);
    const out = mergedExtra(parseAssetExtra(a.extra), opened, { ...opened, avatar: '', voiceId: '' }, listing);
    expect(out).toEqual({ gender: '男' });
  });

  it.each([
    ['2', 2],
    [2, 2],
    ['x', 0],
    [undefined, 0],
  ])('in-use count of %j is %d', (detail, want) => expect(inUseCount(detail)).toBe(want));
});

describe('wizard', () => {
  it('steps and counters by kind', () => {
    expect(wizardSteps('character')).toEqual(['basic', 'look', 'persona', 'images', 'done']);
    expect(wizardSteps('scene')).toEqual(['basic', 'look', 'images', 'done']);
    expect(wizardCounter('scene', 0)).toEqual({ cur: 1, total: 3 });
    expect(wizardCounter('character', 0)).toEqual({ cur: 1, total: 4 });
  });

  it('counts as begun once anything was typed or a picture added; blanks and the default gender do not', () => {
    const d = { name: '', nameEn: '', age: '', gender: '男' as const, desc: '', persona: '' };
    expect(wizardBegun(d, 0)).toBe(false);
    expect(wizardBegun({ ...d, name: '  ', gender: '女' }, 0)).toBe(false);
    expect(wizardBegun(d, 1)).toBe(true);
    for (const key of ['name', 'nameEn', 'age', 'desc', 'persona'] as const) expect(wizardBegun({ ...d, [key]: 'x' }, 0)).toBe(true);
  });

  it('a tenth picture is dropped', () => {
    let list: number[] = [];
    for (let i = 1; i <= 10; i++) list = withPicture(list, i);
    expect(list).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it('create input: untouched character gets gender 男 only; scenes no extra', () => {
    const d = { name: ' 林夏 ', nameEn: '', age: '', gender: '男' as const, desc: '', persona: '' };
    expect(wizardCreateInput('p', 'character', d)).toEqual({ project_id: 'p', kind: 'character', name: ' 林夏 ', desc_prompt: '', extra: { gender: '男' } });
    expect(wizardCreateInput('p', 'prop', { ...d, persona: 'x', age: '3' })).toEqual({ project_id: 'p', kind: 'prop', name: ' 林夏 ', desc_prompt: '' });
    expect(wizardCreateInput('p', 'character', { ...d, age: '29', persona: '冷', nameEn: 'Lin' })).toMatchObject({
      extra: { gender: '男', age: 29 },
      persona_prompt: '冷',
      name_en: 'Lin',
    });
  });
});
