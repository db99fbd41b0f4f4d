import { errorCode, hasErrorCode } from './client';

/**
 * Catalogue keys for a failed command, first match wins: `errors.<code>`,
 * then the screen's fallback. A shell refusal has no code, so it goes
 * straight to the fallback instead of being looked up as a key.
 */
export function failureKeys(err: unknown, fallback = 'errors.unknown'): string[] {
  return hasErrorCode(err) ? [`errors.${errorCode(err)}`, fallback] : [fallback];
}
