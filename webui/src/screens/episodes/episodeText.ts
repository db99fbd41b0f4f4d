import type { Asset, Episode, EpisodeDraft, EpisodeUpdate } from '../../api/types';

/** "E" and the number with at least two digits. */
export const episodeLabel = (no: number) => `E${String(no).padStart(2, '0')}`;

export const STATUS_BADGE: Record<string, 'gray' | 'accent' | 'ok'> = {
  planning: 'gray',
  scripted: 'accent',
  generating: 'accent',
  done: 'ok',
};

/** The texts the editor holds for one episode; stored nulls read as empty. */
export interface EpisodeTexts {
  title: string;
  logline: string;
  script: string;
  recap: string;
}

export function textsOf(e: Episode): EpisodeTexts {
  return { title: e.title ?? '', logline: e.logline ?? '', script: e.script ?? '', recap: e.recap ?? '' };
}

export function differ(a: EpisodeTexts, b: EpisodeTexts): boolean {
  return a.title !== b.title || a.logline !== b.logline || a.script !== b.script || a.recap !== b.recap;
}

export const isDirty = (texts: EpisodeTexts, stored: Episode) => differ(texts, textsOf(stored));

/** The save patch; "scripted" only with a script that is not blank, so a stored status never moves back. */
export function savePatch(texts: EpisodeTexts): EpisodeUpdate {
  const patch: EpisodeUpdate = { title: texts.title, logline: texts.logline, script: texts.script, recap: texts.recap };
  if (texts.script.trim() !== '') patch.status = 'scripted';
  return patch;
}

/** Character names worth marking: name and English name of each character, longer than one character. */
export function characterNames(assets: Asset[] | undefined): string[] {
  const names: string[] = [];
  for (const a of assets ?? []) {
    if (a.kind !== 'character') continue;
    for (const n of [a.name, a.name_en]) if (n && Array.from(n.trim()).length > 1) names.push(n);
  }
  return names;
}

/** The instruction of a whole-episode write: the recap when one is given, else none. */
export function writeFullInstruction(prevRecap: string): string | undefined {
  const recap = prevRecap.trim();
  return recap === '' ? undefined : `前情提要参考:\n${recap}`;
}

/**
 * The editor's texts after a whole-episode answer: empty answers keep what the
 * editor holds. The answer's recap goes with its script, so later episodes are
 * not told the story of a script that was replaced; a kept script keeps its recap.
 */
export function textsAfterDraft(texts: EpisodeTexts, draft: EpisodeDraft, dialogLogline: string): EpisodeTexts {
  const title = (draft.title ?? '').trim();
  const script = (draft.script ?? '').trim();
  const recap = (draft.recap ?? '').trim();
  return {
    title: title || texts.title,
    logline: dialogLogline,
    script: script || texts.script,
    recap: script && recap ? recap : texts.recap,
  };
}
