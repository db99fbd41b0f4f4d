import { describe, expect, it } from 'vitest';
import { centredCrop, dataUrlToBase64, isImagePath } from './picture';

describe('picture helpers', () => {
  it('the default 1:1 frame of a 1000×600 picture is the centred 600×600 square', () => {
    expect(centredCrop(1000, 600, 1)).toEqual({ x: 200, y: 0, width: 600, height: 600 });
  });

  it.each([
    ['a/b/FACE.JPG', true],
    ['x.webp', true],
    ['notes.txt', false],
    ['png', false],
  ])('%s loads: %s', (path, want) => expect(isImagePath(path)).toBe(want));

  it('base64 of a data URL, or the whole text without a comma', () => {
    expect(dataUrlToBase64('data:image/png;base64,QUJD')).toBe('QUJD');
    expect(dataUrlToBase64('QUJD')).toBe('QUJD');
  });
});
