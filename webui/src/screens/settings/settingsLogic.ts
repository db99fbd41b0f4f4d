import { errorCode, hasErrorCode } from '../../api/client';

export interface ModelOption {
  id: string;
  name: string;
  is_default?: boolean;
  max_ref_images?: number;
  resolutions?: string[];
}

export interface ModelCatalogue {
  video: ModelOption[];
  image: ModelOption[];
  llm: ModelOption[];
}

export type Settings = Record<string, string>;

/** Stored settings as a plain key → text map; anything that is not an object reads as no settings. */
export function readSettings(raw: unknown): Settings {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const out: Settings = {};
  for (const [k, v] of Object.entries(raw)) if (typeof v === 'string') out[k] = v;
  return out;
}

const optionList = (v: unknown): ModelOption[] =>
  Array.isArray(v) ? v.filter((o): o is ModelOption => !!o && typeof o === 'object' && typeof (o as ModelOption).id === 'string') : [];

/** The model catalogue, with a missing or malformed list read as empty. */
export function readCatalogue(raw: unknown): ModelCatalogue {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  return { video: optionList(o.video), image: optionList(o.image), llm: optionList(o.llm) };
}

/** A verdict: its catalogue key and the text colour class it is shown in. */
export type ConnectionGrade = { label: string; color: string };

/** The verdict of a connection test that answered after `elapsedMs` milliseconds. */
export function connectionGrade(elapsedMs: number): ConnectionGrade {
  if (elapsedMs < 500) return { label: 'settings.connSmooth', color: 'text-ok' };
  if (elapsedMs < 1500) return { label: 'settings.connGood', color: 'text-amber-400' };
  return { label: 'settings.connBusy', color: 'text-err' };
}

export const FAILED_CONNECTION: ConnectionGrade = { label: 'settings.connBusy', color: 'text-err' };

/** The code to show for a failed test; errors without one read "E_CONNECT". */
export function failureCode(err: unknown): string {
  return hasErrorCode(err) && errorCode(err) !== '' ? errorCode(err) : 'E_CONNECT';
}

/** `video_ref_limit` to save with a chosen video model: its `max_ref_images`, else "9". */
export function refLimitFor(video: ModelOption[], id: string): string {
  const max = video.find((o) => o.id === id)?.max_ref_images;
  return typeof max === 'number' ? String(max) : '9';
}

/** Whether a picker button is highlighted for the stored `value`. */
export function isPicked(option: ModelOption, value: string): boolean {
  return value === option.id || (value === '' && !!option.is_default);
}

const FALLBACK_RESOLUTIONS = ['480p', '720p', '1080p'];

/** Resolutions offered: those of the chosen video model (or the default one), else the three standard ones. */
export function offeredResolutions(video: ModelOption[] | undefined, modelVideo: string | undefined): string[] {
  const list = video ?? [];
  const ref = (modelVideo ? list.find((o) => o.id === modelVideo) : undefined) ?? list.find((o) => o.is_default);
  return ref?.resolutions && ref.resolutions.length > 0 ? ref.resolutions : FALLBACK_RESOLUTIONS;
}

/** The stored resolution, "720p" when none is stored. */
export const pickedResolution = (settings: Settings) => settings.resolution ?? '720p';

/** Button label of a resolution: its first "k" upper-cased ("4k" → "4K"). */
export const resolutionLabel = (value: string) => value.replace('k', 'K');
