import { describe, expect, it } from 'vitest';
import { safeFileBase } from './fileName';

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
