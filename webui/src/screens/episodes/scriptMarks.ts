/**
 * The screenplay marks of a script: scene headings, the speaker before a
 * colon and the project's character names. The result is plain data that the
 * editor renders as text spans, so nothing in a script is ever read as markup.
 */

export type MarkKind = 'heading' | 'speaker' | 'name';

export interface ScriptSegment {
  text: string;
  mark?: MarkKind;
}

export type ScriptLine = ScriptSegment[];

const HEADING_RULES = [
  /^\s*[「【]?\s*场\s*[0-9一二三四五六七八九十]/,
  /内景|外景|[日夜] ?\u2014/,
  /^\s*(INT|EXT)[.\s]/i,
];

/** True for a scene heading: 场1 …, a line naming 内景/外景 or 日/夜 —, or INT./EXT. */
export function isSceneHeading(line: string): boolean {
  return HEADING_RULES.some((rule) => rule.test(line));
}

const SPEAKER = /^(\s*)([^:：]{1,10})([:：])(.*)$/su;

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * One pattern for all names, alternatives in the given order so that at one
 * position the earliest-listed name wins; null when no name is usable.
 */
export function namePattern(names: readonly string[]): RegExp | null {
  const usable = names.map((n) => n.trim()).filter((n) => n !== '');
  if (usable.length === 0) return null;
  return new RegExp(`(${usable.map(escapeForPattern).join('|')})`, 'gu');
}

function markNames(text: string, pattern: RegExp | null): ScriptSegment[] {
  if (text === '') return [];
  if (!pattern) return [{ text }];
  const out: ScriptSegment[] = [];
  let at = 0;
  for (const m of text.matchAll(pattern)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ text: text.slice(at, start) });
    out.push({ text: m[0], mark: 'name' });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}

/** Splits a script into lines of marked segments; one name pattern per call. */
export function highlightScript(text: string, names: readonly string[]): ScriptLine[] {
  const pattern = namePattern(names);
  return text.split('\n').map((line): ScriptLine => {
    if (line === '') return [];
    if (isSceneHeading(line)) return [{ text: line, mark: 'heading' }];
    const speaker = SPEAKER.exec(line);
    if (speaker) {
      const [, lead, who, colon, rest] = speaker;
      const out: ScriptSegment[] = [];
      if (lead) out.push({ text: lead });
      out.push({ text: who, mark: 'speaker' }, { text: colon }, ...markNames(rest, pattern));
      return out;
    }
    return markNames(line, pattern);
  });
}
