import { describe, expect, it } from 'vitest';
import type { ReviewResult } from '../../api/types';
import { canApply, severityColor } from './reviewRules';

const issue = { category: '', severity: 'high' as const, title: 't', detail: '', suggestion: '' };
const result = (revised: string, issues = [issue]): ReviewResult => ({ summary: '', issues, revised });

describe('review rules', () => {
  it.each([
    ['issues and a revision', result('new text'), true, true],
    ['issues but an empty revision', result(''), true, false],
    ['issues but a blank revision', result('  \n '), true, false],
    ['a revision without issues', result('new text', []), true, false],
    ['no apply action', result('new text'), false, false],
    ['no result yet', null, true, false],
  ])('%s', (_, r, hasApply, expected) => {
    expect(canApply(r, hasApply)).toBe(expected);
  });

  it.each([
    ['high', '#f0616d'],
    ['medium', '#e8a33d'],
    ['low', '#4d9bf5'],
    ['critical', '#4d9bf5'],
    [undefined, '#4d9bf5'],
  ])('severity %s is drawn %s', (severity, color) => {
    expect(severityColor(severity)).toBe(color);
  });
});
