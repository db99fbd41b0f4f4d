import { describe, expect, it } from 'vitest';
import {
  connectionGrade,
  failureCode,
  isPicked,
  offeredResolutions,
  pickedResolution,
  readCatalogue,
  readSettings,
  refLimitFor,
  resolutionLabel,
  type ModelOption,
} from './settingsLogic';

const VIDEO: ModelOption[] = [
  { id: 'v-fast', name: 'Fast', max_ref_images: 4, resolutions: ['720p', '1080p'] },
  { id: 'v-pro', name: 'Pro', is_default: true, resolutions: ['480p', '4k'] },
  { id: 'v-bare', name: 'Bare', resolutions: [] },
];

describe('connection grades', () => {
  it.each([
    [0, 'settings.connSmooth', 'text-ok'],
    [499, 'settings.connSmooth', 'text-ok'],
    [500, 'settings.connGood', 'text-amber-400'],
    [1499, 'settings.connGood', 'text-amber-400'],
    [1500, 'settings.connBusy', 'text-err'],
    [9000, 'settings.connBusy', 'text-err'],
  ])('%i ms reads %s', (ms, label, color) => {
    expect(connectionGrade(ms)).toEqual({ label, color });
  });

  it.each([
    [{ code: 'E_NET', message: 'down' }, 'E_NET'],
    [{ message: 'no code' }, 'E_CONNECT'],
    [{ code: '' }, 'E_CONNECT'],
    [new Error('plain'), 'E_CONNECT'],
    ['text', 'E_CONNECT'],
  ])('failure %o shows code %s', (err, code) => {
    expect(failureCode(err)).toBe(code);
  });
});

describe('models', () => {
  it.each([
    ['v-fast', '4'],
    ['v-pro', '9'],
    ['unknown', '9'],
  ])('choosing %s saves video_ref_limit %s', (id, limit) => {
    expect(refLimitFor(VIDEO, id)).toBe(limit);
  });

  it.each([
    ['', 'v-pro'],
    ['v-fast', 'v-fast'],
    ['gone', null],
  ])('stored %j highlights %s', (value, picked) => {
    expect(VIDEO.find((o) => isPicked(o, value))?.id ?? null).toBe(picked);
  });
});

describe('resolutions', () => {
  it.each([
    [VIDEO, undefined, ['480p', '4k']],
    [VIDEO, '', ['480p', '4k']],
    [VIDEO, 'v-fast', ['720p', '1080p']],
    [VIDEO, 'gone', ['480p', '4k']],
    [VIDEO, 'v-bare', ['480p', '720p', '1080p']],
    [undefined, 'v-fast', ['480p', '720p', '1080p']],
    [[], undefined, ['480p', '720p', '1080p']],
  ])('catalogue %#, model %j offers %j', (video, model, offered) => {
    expect(offeredResolutions(video, model)).toEqual(offered);
  });

  it('labels and the stored pick', () => {
    expect(resolutionLabel('4k')).toBe('4K');
    expect(resolutionLabel('720p')).toBe('720p');
    expect(pickedResolution({})).toBe('720p');
    expect(pickedResolution({ resolution: '1080p' })).toBe('1080p');
  });
});

describe('reading stored data', () => {
  it.each([
    [null, {}],
    ['text', {}],
    [[1, 2], {}],
    [42, {}],
    [{ model_video: 'v', n: 3 }, { model_video: 'v' }],
  ])('settings %j read as %j', (raw, settings) => {
    expect(readSettings(raw)).toEqual(settings);
  });

  it('reads a malformed catalogue as empty lists', () => {
    expect(readCatalogue(null)).toEqual({ video: [], image: [], llm: [] });
    expect(readCatalogue({ video: [{ id: 'a', name: 'A' }, 7, null], image: 'x' })).toEqual({
      video: [{ id: 'a', name: 'A' }],
      image: [],
      llm: [],
    });
  });
});
