import type { BadgeColor } from '../../components/ui';

export const TASK_PAGE_SIZE = 20;

/** Number of pages for `count` tasks; an empty or unloaded list still has one page. */
export function pageCount(count: number | undefined): number {
  return Math.max(1, Math.ceil(Number(count ?? 0) / TASK_PAGE_SIZE));
}

/** The page to show once the count is known: a page past the end moves to the last one. */
export function clampPage(page: number, pages: number): number {
  return page > 0 && page >= pages ? pages - 1 : page;
}

const STATUS_COLORS: Record<string, BadgeColor> = {
  queued: 'gray',
  submitted: 'accent',
  polling: 'accent',
  succeeded: 'ok',
  failed: 'err',
  canceled: 'gray',
};

export function statusColor(status: string): BadgeColor {
  return STATUS_COLORS[status] ?? 'gray';
}

/** A task still waiting in or worked on by the queue. */
export function isActive(status: string): boolean {
  return status === 'queued' || status === 'submitted' || status === 'polling';
}

export type TaskAction = 'cancel' | 'retry' | null;

/** Queued tasks can be cancelled, failed and cancelled ones retried; the rest have no action. */
export function taskAction(status: string): TaskAction {
  if (status === 'queued') return 'cancel';
  if (status === 'failed' || status === 'canceled') return 'retry';
  return null;
}

/** The red error line of a failed task, or null when there is nothing to show. */
export function errorLine(task: { status: string; error_code: string | null; error_msg: string | null }): string | null {
  if (task.status !== 'failed' || !task.error_msg) return null;
  return `${task.error_code ?? ''}: ${task.error_msg}`;
}

/** `target_type:` and the last 8 characters of the target id. */
export function targetTag(task: { target_type: string; target_id: string }): string {
  return `${task.target_type}:${task.target_id.slice(-8)}`;
}
