import { errorCode, hasErrorCode } from '../../api/client';
import { failureKeys } from '../../api/failure';

/**
 * Catalogue keys of the notice shown when the project named in the address
 * cannot be opened: its own text when it does not exist (deleted meanwhile,
 * or an address kept from before), else the usual failure text.
 */
export function openFailureKeys(err: unknown): string[] {
  return hasErrorCode(err) && errorCode(err) === 'E_NOT_FOUND' ? ['projects.notFound'] : failureKeys(err);
}
