import type { ReviewResult } from '../../api/types';

export const SEVERITY_COLOR = { high: '#f0616d', medium: '#e8a33d', low: '#4d9bf5' } as const;

/** Dot colour of a severity; any unknown value reads as low. */
export function severityColor(severity: unknown): string {
  return SEVERITY_COLOR[severity as keyof typeof SEVERITY_COLOR] ?? SEVERITY_COLOR.low;
}

/** Apply is offered only for a result with issues and a revision that is not blank. */
export function canApply(result: ReviewResult | null | undefined, hasApply: boolean): boolean {
  if (!hasApply || !result) return false;
  return typeof result.revised === 'string' && result.revised.trim() !== '' && (result.issues?.length ?? 0) > 0;
}
