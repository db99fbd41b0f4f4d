import type { Asset, ShotDetail, Take } from '../../api/types';

const DEFAULT_MAX_DURATION_S = 15;
const MIN_DURATION_S = 5;

const visibleLength = (text: string | null | undefined) => (text ?? '').replace(/\s/g, '').length;

/**
 * A fitting shot length in whole seconds for the dialogue and action texts:
 * about 3.5 spoken characters a second plus a tail, at least 5 s, then capped
 * by `maxS` (a cap below 5 wins).
 */
export function estimateShotDuration(dialogue: string | null | undefined, action: string | null | undefined, maxS = DEFAULT_MAX_DURATION_S): number {
  const d = visibleLength(dialogue);
  const a = visibleLength(action);
  const tail = d > 0 ? 1.5 : Math.min(6, 3 + a / 20);
  const seconds = Math.ceil(d / 3.5 + tail);
  return Math.min(maxS, Math.max(MIN_DURATION_S, seconds));
}

interface VideoModel {
  id?: unknown;
  is_default?: unknown;
  max_duration_s?: unknown;
}

/**
 * The longest shot the chosen video model makes: the model named by the
 * `model_video` setting, else the default model, else 15 s.
 */
export function maxDurationFor(models: unknown, modelSetting: string | null | undefined): number {
  const list: VideoModel[] = Array.isArray((models as { video?: unknown } | null)?.video) ? (models as { video: VideoModel[] }).video : [];
  const chosen = (modelSetting ? list.find((m) => m?.id === modelSetting) : undefined) ?? list.find((m) => m?.is_default === true);
  const max = Number(chosen?.max_duration_s);
  return Number.isFinite(max) && max > 0 ? max : DEFAULT_MAX_DURATION_S;
}

/** The slider's range: 5 s up to the model's maximum. */
export function sliderBounds(models: unknown, modelSetting: string | null | undefined): { min: number; max: number } {
  return { min: MIN_DURATION_S, max: maxDurationFor(models, modelSetting) };
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The text that mentions an asset in the action field. */
export const mentionText = (asset: Pick<Asset, 'id' | 'name'>) => `@${asset.id} ${asset.name} `;

/**
 * The action text without any mention of `asset` ("@" + id, optionally its
 * name, and the white space after), trailing white space trimmed.
 */
export function removeMentions(text: string, asset: Pick<Asset, 'id' | 'name'>): string {
  // The id must end there: "@a1" is no mention inside "@a12".
  const pattern = new RegExp(`@${escapeRegExp(asset.id)}(?![\\w-])(?:\\s*${escapeRegExp(asset.name)})?\\s*`, 'g');
  return text.replace(pattern, '').replace(/\s+$/, '');
}

/** `text` with `insert` put in place of the selection [start, end); answers the text and the caret after it. */
export function insertAt(text: string, insert: string, start: number | null, end: number | null): { text: string; caret: number } {
  const s = start ?? text.length;
  const e = end ?? s;
  return { text: text.slice(0, s) + insert + text.slice(e), caret: s + insert.length };
}

/**
 * The picks after a click on `asset`: a scene replaces any picked scene (a
 * click on the picked one leaves none); other kinds toggle in place.
 */
export function togglePick(picked: string[], asset: Pick<Asset, 'id' | 'kind'>, projectAssets: Pick<Asset, 'id' | 'kind'>[]): string[] {
  const was = picked.includes(asset.id);
  if (asset.kind === 'scene') {
    const scenes = new Set(projectAssets.filter((a) => a.kind === 'scene').map((a) => a.id));
    const rest = picked.filter((id) => !scenes.has(id));
    return was ? rest : [...rest, asset.id];
  }
  return was ? picked.filter((id) => id !== asset.id) : [...picked, asset.id];
}

/** The shot's fields typed on its card. */
export interface ShotFields {
  action_prompt: string;
  dialogue: string;
  duration_s: number;
}

/** The typed fields as stored; a missing text reads as the empty text. */
export const storedFields = (shot: Pick<ShotDetail, 'action_prompt' | 'dialogue' | 'duration_s'>): ShotFields => ({
  action_prompt: shot.action_prompt ?? '',
  dialogue: shot.dialogue ?? '',
  duration_s: shot.duration_s,
});

/** The fields whose value on the card differs from the stored one. */
export const changedFields = (card: ShotFields, stored: ShotFields) =>
  (Object.keys(card) as (keyof ShotFields)[]).filter((k) => card[k] !== stored[k]);

/** Number of the take at `position` in a newest-first list of `count`: the oldest is 1. */
export const takeNumber = (count: number, position: number) => count - position;

/** Default file name of a saved take: C03_take2.mp4. */
export const takeFileName = (shotNo: number, takeNo: number) => `C${String(shotNo).padStart(2, '0')}_take${takeNo}.mp4`;

/** The previous shot's take whose last frame starts this one: the newest MP4, else the newest take. */
export function continuityTake(takes: Take[]): Take | null {
  return takes.find((t) => t.file_path.toLowerCase().endsWith('.mp4')) ?? takes[0] ?? null;
}

/** True while a generation of the shot is queued or running. */
export const isGenerating = (status: ShotDetail['last_task_status'] | undefined) =>
  status === 'queued' || status === 'submitted' || status === 'polling';

/**
 * The shots a whole-episode generation sends, in list order: those without a
 * take and without a generation already queued or running (sending those
 * again would charge twice).
 */
export const batchCandidates = (shots: ShotDetail[]) => shots.filter((s) => s.take_count === 0 && !isGenerating(s.last_task_status));

/** Expected minutes of a batch: 1.5 per shot, rounded up, at least 1. */
export const batchMinutes = (count: number) => Math.max(1, Math.ceil(count * 1.5));

export interface EstimateAnswer {
  credits?: unknown;
  balance?: unknown;
}

/**
 * Cost and balance from the estimates of the candidates (a failed estimate is
 * null and adds nothing); `short` when the balance cannot pay a cost above 0.
 */
export function batchCost(answers: (EstimateAnswer | null)[]): { cost: number; balance: number; short: boolean } {
  const ok = answers.filter((a): a is EstimateAnswer => !!a);
  const cost = ok.reduce((sum, a) => sum + (Number(a.credits) || 0), 0);
  const balance = ok.length > 0 ? Number(ok[0].balance) || 0 : 0;
  return { cost, balance, short: cost > 0 && balance < cost };
}
