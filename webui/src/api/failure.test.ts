import { describe, expect, it } from 'vitest';
import { aiFailureKeys } from './failure';

describe('AI failure keys', () => {
  it.each([
    [{ code: 'E_QUOTA', detail: '' }, 'errors.unknown', ['ai.llmLimit']],
    [{ code: 'E_NETWORK', detail: '' }, 'ai.suggestFailed', ['errors.E_NETWORK', 'ai.suggestFailed']],
    [{ code: 'E_LLM_FORMAT', detail: '' }, 'ai.suggestFailed', ['errors.E_LLM_FORMAT', 'ai.suggestFailed']],
    ['command x: missing key', 'ai.suggestFailed', ['ai.suggestFailed']],
  ])('%j', (err, fallback, keys) => {
    expect(aiFailureKeys(err, fallback)).toEqual(keys);
  });
});
