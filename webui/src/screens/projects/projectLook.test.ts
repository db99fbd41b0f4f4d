import { describe, expect, it } from 'vitest';
import { customFieldText, genreFromCustom, projectCreateInput, projectHue, projectHueGradient } from './projectLook';

const GENRES = ['甜宠', '霸总', '悬疑'];

describe('project look', () => {
  it('abc gives hue 234 and its second stop 274', () => {
    expect(projectHue('abc')).toBe(234);
    expect(projectHueGradient('abc')).toBe('linear-gradient(180deg, hsl(234 22% 21%), hsl(274 24% 11%))');
  });

  it('the same id gives the same gradient and the second hue wraps', () => {
    expect(projectHueGradient('0193a1b2-7c00-7000-8000-000000000001')).toBe(
      projectHueGradient('0193a1b2-7c00-7000-8000-000000000001'),
    );
    expect(projectHue('')).toBe(0);
    const id = Array.from({ length: 400 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
    const h = projectHue(id);
    expect(projectHueGradient(id)).toContain(`hsl(${(h + 40) % 360} 24% 11%)`);
  });
});

describe('custom genre', () => {
  it.each([
    ['  宫斗  ', '宫斗'],
    ['宫斗 ', '宫斗'],
    ['   ', null],
    ['', null],
    ['一二三四五六七八九十壹贰叁', '一二三四五六七八九十壹贰'],
  ])('typing %j sets %j', (typed, genre) => {
    expect(genreFromCustom(typed)).toBe(genre);
  });

  it('the field shows only a genre that is not a pill', () => {
    expect(customFieldText('宫斗', GENRES)).toBe('宫斗');
    expect(customFieldText('悬疑', GENRES)).toBe('');
    expect(customFieldText(null, GENRES)).toBe('');
  });
});

describe('creation input', () => {
  it('leaves out empty fields and keeps the title as typed', () => {
    expect(projectCreateInput({ title: ' 夜 ', genre: null, logline: '', aspect: '9:16', stylePrompt: null })).toEqual({
      title: ' 夜 ',
      aspect_ratio: '9:16',
    });
    expect(
      projectCreateInput({ title: 'T', genre: '悬疑', logline: 'L', aspect: '1:1', stylePrompt: 'ink' }),
    ).toEqual({ title: 'T', genre: '悬疑', logline: 'L', aspect_ratio: '1:1', style_prompt: 'ink' });
  });
});
