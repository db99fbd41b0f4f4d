import { describe, expect, it } from 'vitest';
import type { Asset, Episode } from '../../api/types';
import { characterNames, episodeLabel, isDirty, savePatch, textsAfterDraft, textsOf, writeFullInstruction } from './episodeText';

const episode = (over: Partial<Episode> = {}): Episode => ({
  id: 'e1', project_id: 'p1', no: 1, title: null, logline: null, script: null, recap: null, status: 'planning', shot_count: 0, ...over,
});

describe('episode texts', () => {
  it.each([
    [1, 'E01'],
    [9, 'E09'],
    [12, 'E12'],
    [104, 'E104'],
  ])('episode %i is labelled %s', (no, label) => {
    expect(episodeLabel(no)).toBe(label);
  });

  it('stored nulls read as empty, and only a real change is dirty', () => {
    const stored = episode({ script: 'a' });
    const texts = textsOf(stored);
    expect(texts).toEqual({ title: '', logline: '', script: 'a', recap: '' });
    expect(isDirty(texts, stored)).toBe(false);
    expect(isDirty({ ...texts, script: 'ab' }, stored)).toBe(true);
    expect(isDirty({ ...texts, logline: 'x' }, stored)).toBe(true);
  });

  it.each([
    ['a script', 'scripted'],
    ['  \n\t ', undefined],
    ['', undefined],
  ])('saving the script %j sends status %j', (script, status) => {
    const patch = savePatch({ title: 't', logline: 'l', script, recap: 'r' });
    expect(patch.status).toBe(status);
    expect('status' in patch).toBe(status !== undefined);
    expect(patch).toMatchObject({ title: 't', logline: 'l', script, recap: 'r' });
  });

  it('marks character names longer than one character, name and English name', () => {
    const assets = [
      { kind: 'character', name: '林夏', name_en: 'Lin Xia' },
      { kind: 'character', name: '夏', name_en: 'X' },
      { kind: 'character', name: ' 阿 ', name_en: null },
      { kind: 'scene', name: '站台', name_en: 'Platform' },
    ] as Asset[];
    expect(characterNames(assets)).toEqual(['林夏', 'Lin Xia']);
    expect(characterNames(undefined)).toEqual([]);
  });

  it('sends an instruction only with a recap', () => {
    expect(writeFullInstruction('   ')).toBeUndefined();
    expect(writeFullInstruction(' 上一集 ')).toBe('前情提要参考:\n上一集');
  });

  it('an empty answer keeps what the editor holds, unsaved edits included', () => {
    const texts = { title: 'mine', logline: 'old', script: 'typed but unsaved', recap: 'r' };
    expect(textsAfterDraft(texts, { title: '  ', logline: 'x', recap: 'y', script: '' }, 'dialog')).toEqual({
      title: 'mine', logline: 'dialog', script: 'typed but unsaved', recap: 'r',
    });
  });

  it.each([
    [' y ', ' S ', 'S', 'y'],
    ['  ', ' S ', 'S', 'r'],
    [' y ', '', 'typed but unsaved', 'r'],
  ])('an answer with recap %j and script %j leaves script %j with recap %j', (recap, script, wantScript, wantRecap) => {
    const texts = { title: 'mine', logline: 'old', script: 'typed but unsaved', recap: 'r' };
    expect(textsAfterDraft(texts, { title: ' T ', logline: 'x', recap, script }, 'dialog')).toEqual({
      title: 'T', logline: 'dialog', script: wantScript, recap: wantRecap,
    });
  });
});
