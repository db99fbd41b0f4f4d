import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { subscribe, TASK_UPDATED } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { GenTask } from '../../api/types';
import { useToasts } from '../../stores/toast';

/** What one "task_updated" event does to the cache and the notices. */
export function handleTaskUpdated(task: Partial<GenTask> | null | undefined, qc: QueryClient, t: TFunction, show: (text: string, type?: string) => void) {
  if (!task || typeof task !== 'object') return;
  void qc.invalidateQueries({ queryKey: qk.tasks() });
  void qc.invalidateQueries({ queryKey: qk.taskStats() });
  if (task.target_type === 'shot') {
    void qc.invalidateQueries({ queryKey: qk.shots() });
    if (typeof task.target_id === 'string') void qc.invalidateQueries({ queryKey: qk.takes(task.target_id) });
  }
  if (task.target_type === 'asset') void qc.invalidateQueries({ queryKey: qk.assets() });
  if (task.status === 'succeeded' || task.status === 'failed') void qc.invalidateQueries({ queryKey: qk.authStatus() });
  if (task.status === 'succeeded') show(t('tasks.doneToast'), 'info');
  if (task.status === 'failed') {
    const code = typeof task.error_code === 'string' && task.error_code ? task.error_code : 'E_PROVIDER';
    show(t('tasks.failToast', { code }), 'info');
  }
}

/** The page's only listener of generation progress; lives while a project is open. */
export function TaskEventListener() {
  const qc = useQueryClient();
  const { t } = useTranslation();
  const show = useToasts((s) => s.show);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let alive = true;
    void subscribe<GenTask>(TASK_UPDATED, (e) => handleTaskUpdated(e.payload, qc, t, show)).then((off) => {
      if (alive) unlisten = off;
      else off();
    });
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [qc, t, show]);
  return null;
}
