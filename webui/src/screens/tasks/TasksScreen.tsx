import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { GenTask } from '../../api/types';
import { Badge } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { TASK_PAGE_SIZE, clampPage, errorLine, isActive, pageCount, statusColor, targetTag, taskAction } from './taskPaging';

const REFRESH_MS = 5_000;

/** The generation queue of every project: counters and a paged list, newest first. */
export function TasksScreen() {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const [page, setPage] = useState(0);
  // Tasks are made without an event (only their runner pushes one), so a
  // screen opened just after a generation started asks for fresh numbers.
  const stats = useQuery({ queryKey: qk.taskStats(), queryFn: () => appApi.taskStats(), refetchOnMount: 'always' });
  const count = useQuery({ queryKey: qk.taskCount(), queryFn: () => appApi.taskCount(), refetchInterval: REFRESH_MS, refetchOnMount: 'always' });
  const pages = pageCount(count.data);
  const shown = clampPage(page, pages);
  useEffect(() => {
    if (shown !== page) setPage(shown);
  }, [shown, page]);
  const list = useQuery({
    queryKey: qk.tasks(shown),
    queryFn: () => appApi.taskList(TASK_PAGE_SIZE, shown * TASK_PAGE_SIZE),
    refetchInterval: REFRESH_MS,
  });
  // A retry runs the (paid) generation again: one action per press.
  const [acting, runAct] = useSingleRun();
  const act = (id: string, action: 'cancel' | 'retry') =>
    runAct(async () => {
      try {
        await (action === 'cancel' ? appApi.taskCancel(id) : appApi.taskRetry(id));
        // No event follows a cancel or a retry (only the runner pushes one), so
        // the counters and the count are asked again here, or they would show the
        // task as still running or still ended.
        await Promise.all([qk.tasks(), qk.taskStats(), qk.taskCount()].map((queryKey) => qc.invalidateQueries({ queryKey })));
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  const cards = [
    { key: 'tasks.active', value: stats.data?.active ?? 0, accent: true },
    { key: 'tasks.todaySucceeded', value: stats.data?.today_succeeded ?? 0 },
    { key: 'tasks.failed', value: stats.data?.failed ?? 0 },
    { key: 'tasks.total', value: stats.data?.total ?? 0 },
  ];
  const tasks = list.data ?? [];

  return (
    <section className="animate-vs-slide p-8" data-screen="TasksScreen">
      <h1 className="mb-5 text-[20px] font-bold text-t1">{t('nav.tasks')}</h1>
      <div className="grid grid-cols-4 gap-3" data-testid="task-stats">
        {cards.map((c) => (
          <div key={c.key} className="rounded-xl border border-line bg-card px-4 py-3.5">
            <div className={`font-mono text-[26px] font-semibold ${c.accent ? 'text-accent' : 'text-t1'}`}>{c.value}</div>
            <div className="mt-0.5 text-[12px] text-t3">{t(c.key)}</div>
          </div>
        ))}
      </div>

      <div className="mt-5 overflow-hidden rounded-xl border border-line bg-card" data-testid="task-list">
        {tasks.length === 0 ? (
          <div className="py-12 text-center text-[13px] text-t4">{t('tasks.empty')}</div>
        ) : (
          tasks.map((task) => (
            <TaskRow key={task.id} task={task} busy={acting} onAct={(action) => void act(task.id, action)} />
          ))
        )}
      </div>

      {Number(count.data ?? 0) > TASK_PAGE_SIZE && (
        <div className="mt-4 flex items-center justify-center gap-3 text-[13px] text-t2" data-testid="task-pager">
          <button
            type="button"
            disabled={shown === 0}
            onClick={() => setPage(Math.max(0, shown - 1))}
            className="inline-flex items-center gap-1 rounded-lg border border-line px-3 py-1.5 hover:border-t4 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <ChevronLeft size={14} aria-hidden />
            {t('tasks.prevPage')}
          </button>
          <span className="font-mono" data-testid="task-page">
            {t('tasks.pageOf', { cur: shown + 1, total: pages })}
          </span>
          <button
            type="button"
            disabled={shown >= pages - 1}
            onClick={() => setPage(Math.min(pages - 1, shown + 1))}
            className="inline-flex items-center gap-1 rounded-lg border border-line px-3 py-1.5 hover:border-t4 disabled:cursor-not-allowed disabled:opacity-40"
          >
            {t('tasks.nextPage')}
            <ChevronRight size={14} aria-hidden />
          </button>
        </div>
      )}
    </section>
  );
}

function TaskRow({ task, busy, onAct }: { task: GenTask; busy: boolean; onAct: (action: 'cancel' | 'retry') => void }) {
  const { t, i18n } = useTranslation();
  const action = taskAction(task.status);
  const error = errorLine(task);
  return (
    <div className="flex items-center gap-4 border-b border-line px-4 py-3 last:border-b-0" data-task={task.id} data-status={task.status}>
      {/* One width for every status, so the kinds line up in a column. */}
      <span className="w-20 shrink-0">
        <Badge color={statusColor(task.status)}>{t(`tasks.statuses.${task.status}`, { defaultValue: task.status })}</Badge>
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-2">
          <span className="text-[13px] text-t1">{t(`tasks.kinds.${task.kind}`, { defaultValue: task.kind })}</span>
          <span className="font-mono text-[11px] text-t4">{targetTag(task)}</span>
        </div>
        {error && (
          <div className="mt-0.5 truncate text-[12px] text-err" title={error}>
            {error}
          </div>
        )}
        {isActive(task.status) && <div className="animate-vs-pulse mt-1.5 h-1 w-[160px] rounded-full bg-accent" />}
      </div>
      <span className="shrink-0 font-mono text-[12px] text-t3">{new Date(task.created_at).toLocaleTimeString(i18n.language)}</span>
      <span className="w-16 shrink-0 text-right">
        {action === 'cancel' && (
          <button type="button" disabled={busy} data-action="cancel" onClick={() => onAct('cancel')} className="text-[12px] text-t3 hover:text-err">
            {t('tasks.cancel')}
          </button>
        )}
        {action === 'retry' && (
          <button type="button" disabled={busy} data-action="retry" onClick={() => onAct('retry')} className="text-[12px] text-accent hover:text-accent-hi">
            {t('tasks.retry')}
          </button>
        )}
      </span>
    </div>
  );
}
