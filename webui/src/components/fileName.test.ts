import { describe, expect, it } from 'vitest';
import { pathInFolder, safeFileBase } from './fileName';

describe('safe file names', () => {
  it.each([
    ['雨夜', '雨夜'],
    ['A/B: C?', 'A_B_ C_'],
    ['../up\\and:away', '.._up_and_away'],
    ['  spaced  ', 'spaced'],
    ['', 'fallback'],
    [undefined, 'fallback'],
    ['   ', 'fallback'],
  ])('title %j starts the name %j', (title, base) => expect(safeFileBase(title, 'fallback')).toBe(base));
});

describe('where a save dialog starts', () => {
  it.each([
    ['/home/ann/Downloads', 'a.mp4', '/home/ann/Downloads/a.mp4'],
    ['/home/ann/Downloads//', 'a.mp4', '/home/ann/Downloads/a.mp4'],
    ['', 'a.mp4', 'a.mp4'],
  ])('folder %j and name %j start at %j', (folder, name, path) => expect(pathInFolder(folder, name)).toBe(path));
});
