import { describe, expect, it } from 'vitest';
import { highlightScript, isSceneHeading } from './scriptMarks';

describe('isSceneHeading', () => {
  it.each([
    ['场一 外景', true],
    ['【场 3】', true],
    ['「场1 内景·站台·夜', true],
    ['市场 1', false],
    ['她走向外景地', true],
    ['日 — 站台', true],
    ['夜— 站台', true],
    ['日  — 站台', false],
    ['INT. STATION - NIGHT', true],
    ['ext platform', true],
    ['  Ext.platform', true],
    ['INTERIOR', false],
    ['林夏：你来了', false],
  ])('%s → %s', (line, heading) => {
    expect(isSceneHeading(line)).toBe(heading);
  });
});

const marked = (text: string, names: string[] = []) =>
  highlightScript(text, names).map((line) => line.map((s) => (s.mark ? `[${s.mark}:${s.text}]` : s.text)).join(''));

describe('highlightScript', () => {
  it.each([
    ['林夏：你来了', [], '[speaker:林夏]：你来了'],
    ['  阿哲: hi', [], '  [speaker:阿哲]: hi'],
    ['这一句话的冒号在十个字符以后出现：没有', [], '这一句话的冒号在十个字符以后出现：没有'],
    ['12:30 出发', [], '[speaker:12]:30 出发'],
    ['林夏：林夏你好', ['林夏'], '[speaker:林夏]：[name:林夏]你好'],
    ['他看见林夏和阿哲', ['林夏', '阿哲'], '他看见[name:林夏]和[name:阿哲]'],
    ['场1 内景 林夏', ['林夏'], '[heading:场1 内景 林夏]'],
    ['<b>林夏</b> & co', ['林夏'], '<b>[name:林夏]</b> & co'],
    ['a.b a*b', ['a.b'], '[name:a.b] a*b'],
  ])('%s', (text, names, expected) => {
    expect(marked(text, names)).toEqual([expected]);
  });

  it('the earliest-listed name wins at one position and blank names are ignored', () => {
    expect(marked('林夏夏来了', ['林夏', '林夏夏', '  '])).toEqual(['[name:林夏]夏来了']);
    expect(marked('林夏夏来了', ['林夏夏', '林夏'])).toEqual(['[name:林夏夏]来了']);
  });

  it('keeps lines, empty ones included, in order', () => {
    expect(marked('场1 外景\n\n林夏：走', ['林夏'])).toEqual(['[heading:场1 外景]', '', '[speaker:林夏]：走']);
  });

  it('keeps markup as text', () => {
    const lines = highlightScript('<img src=x onerror=alert(1)>', []);
    expect(lines).toEqual([[{ text: '<img src=x onerror=alert(1)>' }]]);
  });
});
