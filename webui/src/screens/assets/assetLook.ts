import type { Asset, AssetCreate, AssetKind, AssetUpdate, RefEntry } from '../../api/types';

export type Gender = '男' | '女';

/** The `extra` object of an asset: its JSON, or an empty object when absent or not an object. */
export function parseAssetExtra(text: string | null | undefined): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? { ...(value as Record<string, unknown>) } : {};
  } catch {
    return {};
  }
}

/** The character's age in years: a number above 0, else undefined ("29岁" reads as 29). */
export function assetAge(asset: Pick<Asset, 'extra'>): number | undefined {
  const age = parseAssetExtra(asset.extra).age;
  const n = typeof age === 'number' ? age : parseInt(String(age ?? ''), 10);
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

/** The card background of an asset without a picture, the same for the same id on every start. */
export function assetHueGradient(id: string): string {
  let h = 0;
  for (const ch of id) h = (h * 31 + ch.charCodeAt(0)) % 360;
  const h2 = (h + 40) % 360;
  return `linear-gradient(135deg, hsl(${h} 18% 24%), hsl(${h2} 16% 14%))`;
}

/** The primary reference: the first marked primary, else the first; undefined without any. */
export function primaryRef(refs: RefEntry[]): RefEntry | undefined {
  return refs.find((r) => r.primary) ?? refs[0];
}

/** The picture a card shows: the avatar when set, else the primary reference's path. */
export function cardPicture(asset: Pick<Asset, 'extra'>, refs: RefEntry[]): string | undefined {
  const avatar = parseAssetExtra(asset.extra).avatar;
  if (typeof avatar === 'string' && avatar !== '') return avatar;
  return primaryRef(refs)?.path;
}

export interface VoiceEntry {
  id: string;
  name: string;
  gender?: string;
  tag?: string;
  status?: string;
}

export interface VoiceListing {
  cloned: VoiceEntry[];
  presets: VoiceEntry[];
}

/** The answer of `voice_list` with missing or malformed lists read as empty. */
export function readVoiceListing(answer: unknown): VoiceListing {
  const obj = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const list = (v: unknown) => (Array.isArray(v) ? (v.filter((e) => e && typeof e === 'object' && typeof e.id === 'string') as VoiceEntry[]) : []);
  return { cloned: list(obj.cloned), presets: list(obj.presets) };
}

/** A preset counts as female when its gender mentions "female" or "女". */
export function isFemaleVoice(voice: VoiceEntry): boolean {
  const g = (voice.gender ?? '').toLowerCase();
  return g.includes('female') || g.includes('女');
}

/** The presets a character of this gender can pick; presets without a gender suit both. */
export function presetsForGender(presets: VoiceEntry[], gender: Gender): VoiceEntry[] {
  return presets.filter((p) => !p.gender || isFemaleVoice(p) === (gender === '女'));
}

/**
 * The voice choice after the gender changes: a preset of the other gender is
 * cleared; cloned voices and presets without a gender stay.
 */
export function voiceForGender(voiceId: string, gender: Gender, listing: VoiceListing): string {
  if (!voiceId) return voiceId;
  const preset = listing.presets.find((p) => p.id === voiceId);
  if (!preset || !preset.gender) return voiceId;
  return isFemaleVoice(preset) === (gender === '女') ? voiceId : '';
}

/** The name of a voice, looked up among the cloned voices first; undefined when not listed. */
export function voiceName(voiceId: string, listing: VoiceListing): string | undefined {
  return (listing.cloned.find((v) => v.id === voiceId) ?? listing.presets.find((v) => v.id === voiceId))?.name;
}

/** What the editor holds for one asset. */
export interface AssetDraft {
  name: string;
  nameEn: string;
  desc: string;
  persona: string;
  age: string;
  gender: Gender;
  voiceId: string;
  avatar: string;
}

/** The editor's starting values for an asset as listed. */
export function assetDraft(asset: Asset): AssetDraft {
  const extra = parseAssetExtra(asset.extra);
  return {
    name: asset.name,
    nameEn: asset.name_en ?? '',
    desc: asset.desc_prompt,
    persona: asset.persona_prompt ?? '',
    age: extra.age === undefined || extra.age === null ? '' : String(extra.age),
    gender: extra.gender === '女' ? '女' : '男',
    voiceId: typeof extra.voice_id === 'string' ? extra.voice_id : '',
    avatar: typeof extra.avatar === 'string' ? extra.avatar : '',
  };
}

/**
 * True when the editor holds changes to `opened`, its values at opening. A
 * preset voice that does not suit the opening gender counts as cleared there
 * too, since the editor clears it by itself.
 */
export function draftEdited(draft: AssetDraft, opened: AssetDraft, listing: VoiceListing): boolean {
  const start = { ...opened, voiceId: voiceForGender(opened.voiceId, opened.gender, listing) };
  return (Object.keys(start) as (keyof AssetDraft)[]).some((k) => draft[k] !== start[k]);
}

/** The five character keys of `extra` this editor owns, from a draft; empty values are left out. */
function characterKeys(draft: AssetDraft, listing: VoiceListing): Record<string, unknown> {
  const age = draft.age.trim() === '' ? undefined : Number(draft.age);
  const keys: Record<string, unknown> = {
    age: age !== undefined && Number.isFinite(age) ? age : undefined,
    gender: draft.gender,
    voice_id: draft.voiceId || undefined,
    voice_name: draft.voiceId ? voiceName(draft.voiceId, listing) || undefined : undefined,
    avatar: draft.avatar || undefined,
  };
  return keys;
}

/**
 * The character's `extra` to save: the keys the user changed since opening
 * are merged into `fresh` (the asset's `extra` as stored now), so keys
 * written meanwhile elsewhere, such as an avatar from the image-set dialog,
 * survive. A changed key that became empty is removed.
 */
export function mergedExtra(
  fresh: Record<string, unknown>,
  opened: AssetDraft,
  edited: AssetDraft,
  listing: VoiceListing,
): Record<string, unknown> {
  const before = characterKeys(opened, listing);
  const after = characterKeys(edited, listing);
  const out = { ...fresh };
  for (const key of Object.keys(after)) {
    const changed = key === 'voice_name' ? opened.voiceId !== edited.voiceId : before[key] !== after[key];
    if (!changed) continue;
    if (after[key] === undefined) delete out[key];
    else out[key] = after[key];
  }
  // A key the user left alone but which was never stored yet (gender "男" by default) is written too.
  if (out.gender === undefined) out.gender = edited.gender;
  return out;
}

/**
 * The patch of a save. Description and persona travel only when one of them
 * changed (that makes a new version); `extra` only for characters.
 */
export function assetPatch(asset: Asset, draft: AssetDraft, extra: Record<string, unknown> | undefined): AssetUpdate {
  const patch: AssetUpdate = { name: draft.name };
  if (draft.nameEn !== '') patch.name_en = draft.nameEn;
  if (draft.desc !== asset.desc_prompt || draft.persona !== (asset.persona_prompt ?? '')) {
    patch.desc_prompt = draft.desc;
    if (draft.persona !== '') patch.persona_prompt = draft.persona;
  }
  if (asset.kind === 'character' && extra) patch.extra = extra;
  return patch;
}

/** The link count of an E_ASSET_IN_USE failure's detail; 0 when it is not a number. */
export function inUseCount(detail: unknown): number {
  const n = Number(detail);
  return Number.isFinite(n) ? n : 0;
}

export type WizardStep = 'basic' | 'look' | 'persona' | 'images' | 'done';

/** The wizard's steps for a kind: characters also get a persona. */
export function wizardSteps(kind: AssetKind): WizardStep[] {
  return kind === 'character' ? ['basic', 'look', 'persona', 'images', 'done'] : ['basic', 'look', 'images', 'done'];
}

/** True once anything was typed or added in the wizard; the gender alone has a default. */
export const wizardBegun = (d: WizardDraft, pictures: number) =>
  pictures > 0 || [d.name, d.nameEn, d.age, d.desc, d.persona].some((text) => text.trim() !== '');

/** The footer counter: step index + 1 of the steps before `done`. */
export function wizardCounter(kind: AssetKind, index: number): { cur: number; total: number } {
  return { cur: index + 1, total: wizardSteps(kind).length - 1 };
}

export const MAX_REF_IMAGES = 9;

/** A picture list with one more appended, cut to the first nine. */
export function withPicture<T>(pictures: T[], picture: T): T[] {
  return [...pictures, picture].slice(0, MAX_REF_IMAGES);
}

export interface WizardDraft {
  name: string;
  nameEn: string;
  age: string;
  gender: Gender;
  desc: string;
  persona: string;
}

/** The `asset_create` input of the wizard. */
export function wizardCreateInput(projectId: string, kind: AssetKind, d: WizardDraft): AssetCreate {
  const input: AssetCreate = { project_id: projectId, kind, name: d.name, desc_prompt: d.desc };
  if (d.nameEn !== '') input.name_en = d.nameEn;
  if (kind === 'character') {
    if (d.persona !== '') input.persona_prompt = d.persona;
    const extra: Record<string, unknown> = { gender: d.gender };
    if (d.age.trim() !== '' && Number.isFinite(Number(d.age))) extra.age = Number(d.age);
    input.extra = extra;
  }
  return input;
}
