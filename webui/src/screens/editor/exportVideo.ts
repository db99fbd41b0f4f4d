/** File name, size estimate, target path and progress of a video export. */
import { errorCode, hasErrorCode } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { safeFileBase } from '../../components/fileName';

const two = (n: number) => String(n).padStart(2, '0');

/** Local date and time as yyyymmdd_hhmmss. */
export const stamp = (d: Date) =>
  `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}_${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;

/** The project title made safe for a file name, "export" when there is none, with the stamp and .mp4. */
export function exportFileName(title: string | undefined, at: Date): string {
  return `${safeFileBase(title, 'export')}_${stamp(at)}.mp4`;
}

/** Megabytes an export of `length` seconds is expected to take at a height. */
export const estimateMb = (length: number, height: 720 | 1080) =>
  Math.max(1, Math.round(length * (height === 1080 ? 0.56 : 0.25)));

export const targetPath = (folder: string, file: string) => `${folder.replace(/\/+$/, '')}/${file}`;

/** A render progress event as a whole percent, at most 100. */
export function progressOf(payload: unknown): number | null {
  const n = typeof payload === 'number' ? payload : Number(payload);
  if (!Number.isFinite(n)) return null;
  return Math.min(100, Math.max(0, Math.floor(n + 0.5)));
}

/**
 * Catalogue keys of a failed export. E_CONFLICT here means another export is
 * still writing the same file, not the sign-up's taken address.
 */
export function exportFailureKeys(err: unknown): string[] {
  return hasErrorCode(err) && errorCode(err) === 'E_CONFLICT' ? ['edit.exportBusy'] : failureKeys(err);
}
