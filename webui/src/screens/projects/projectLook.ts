import type { ProjectCreate } from '../../api/types';

/** Hue of a project id: h = (h × 31 + code) mod 360 over its UTF-16 code units. */
export function projectHue(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 360;
  return h;
}

/** The card background of a project without a cover: the same id always gives the same gradient. */
export function projectHueGradient(id: string): string {
  const h = projectHue(id);
  return `linear-gradient(180deg, hsl(${h} 22% 21%), hsl(${(h + 40) % 360} 24% 11%))`;
}

export const CUSTOM_GENRE_MAX = 12;

/** The genre after typing into the custom field: trimmed, at most 12 characters, none when blank. */
export function genreFromCustom(typed: string): string | null {
  const text = Array.from(typed).slice(0, CUSTOM_GENRE_MAX).join('').trim();
  return text === '' ? null : text;
}

/** What the custom field shows: the genre unless it is one of the listed pills. */
export function customFieldText(genre: string | null, genres: readonly string[]): string {
  return genre !== null && !genres.includes(genre) ? genre : '';
}

export type Aspect = '9:16' | '16:9' | '1:1';

export const ASPECTS: { value: Aspect; w: number; h: number; hint: string }[] = [
  { value: '9:16', w: 24, h: 42, hint: 'projects.portrait' },
  { value: '16:9', w: 42, h: 24, hint: 'projects.landscape' },
  { value: '1:1', w: 34, h: 34, hint: 'projects.square' },
];

export interface ProjectDraft {
  title: string;
  genre: string | null;
  logline: string;
  aspect: Aspect;
  stylePrompt: string | null;
}

/** The creation input: the title as typed, empty fields left out. */
export function projectCreateInput(d: ProjectDraft): ProjectCreate {
  const input: ProjectCreate = { title: d.title };
  if (d.genre) input.genre = d.genre;
  if (d.logline !== '') input.logline = d.logline;
  input.aspect_ratio = d.aspect;
  if (d.stylePrompt) input.style_prompt = d.stylePrompt;
  return input;
}
