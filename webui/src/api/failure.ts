import { errorCode, hasErrorCode } from './client';

/**
 * Catalogue keys for a failed command, first match wins: `errors.<code>`,
 * then the screen's fallback. A shell refusal has no code, so it goes
 * straight to the fallback instead of being looked up as a key.
 */
export function failureKeys(err: unknown, fallback = 'errors.unknown'): string[] {
  return hasErrorCode(err) ? [`errors.${errorCode(err)}`, fallback] : [fallback];
}

/** Keys of a failed AI writing action: the daily text limit for E_QUOTA, else as `failureKeys`. */
export function aiFailureKeys(err: unknown, fallback = 'ai.suggestFailed'): string[] {
  return hasErrorCode(err) && errorCode(err) === 'E_QUOTA' ? ['ai.llmLimit'] : failureKeys(err, fallback);
}
