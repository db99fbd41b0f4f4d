import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Loader2, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { Episode } from '../../api/types';
import { Badge } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { confirmLeave } from '../../stores/unsaved';
import { EpisodeEditor } from './EpisodeEditor';
import { episodeLabel, STATUS_BADGE } from './episodeText';

export function EpisodesScreen() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const projectId = useParams().projectId ?? '';
  const episodes = useQuery({ queryKey: qk.episodes(projectId), queryFn: () => appApi.episodeList(projectId) });
  const [selected, setSelected] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [creating, runCreate] = useSingleRun();

  const list = episodes.data ?? [];
  const current = list.find((e) => e.id === selected) ?? list[0] ?? null;
  const refresh = () => queryClient.invalidateQueries({ queryKey: qk.episodes(projectId) });

  // The editor is made anew for each episode, so unsaved edits of the one
  // shown are saved or given up before another takes its place.
  const select = async (id: string) => {
    if (id !== current?.id && (await confirmLeave())) setSelected(id);
  };

  const create = () =>
    runCreate(async () => {
      if (!(await confirmLeave())) return;
      try {
        const episode = await appApi.episodeCreate(projectId);
        await refresh();
        setSelected(episode.id);
      } catch {
        // Nothing to add: the list stays as it was.
      }
    });

  const remove = async (e: Episode) => {
    const name = e.title || episodeLabel(e.no);
    if (!(await askConfirm({ message: t('episodes.deleteConfirm', { name }), danger: true }))) return;
    setDeleting(true);
    try {
      await appApi.episodeDelete(e.id);
      if (selected === e.id) setSelected(null);
      await refresh();
    } catch {
      toast(t('errors.unknown'), 'error');
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div className="flex h-full min-h-0" data-screen="EpisodesScreen">
      <aside className="flex w-[300px] shrink-0 flex-col gap-2 overflow-y-auto border-r border-hair p-3" data-testid="episode-list">
        {episodes.isPending && (
          <div className="flex items-center gap-2 p-3 text-[12.5px] text-t3">
            <Loader2 size={14} className="animate-spin text-accent" aria-hidden />
            {t('common.loading')}
          </div>
        )}
        {episodes.isError && <p className="p-3 text-[12.5px] text-err">{t('errors.unknown')}</p>}
        {list.map((e) => {
          const on = current?.id === e.id;
          return (
            <div
              key={e.id}
              role="button"
              tabIndex={0}
              data-testid="episode-entry"
              data-episode-no={e.no}
              aria-current={on}
              onClick={() => void select(e.id)}
              onKeyDown={(k) => (k.key === 'Enter' || k.key === ' ') && void select(e.id)}
              className={`group relative cursor-pointer rounded-xl border p-3 transition-colors ${
                on ? 'border-accent bg-card' : 'border-line hover:bg-navsel'
              }`}
            >
              <div className="flex items-center gap-2">
                <span className="font-mono text-[12px] font-semibold text-accent">{episodeLabel(e.no)}</span>
                <Badge color={STATUS_BADGE[e.status] ?? 'gray'}>{t(`episodes.statuses.${e.status}`, { defaultValue: e.status })}</Badge>
              </div>
              <div className="mt-1.5 truncate pr-6 text-[13.5px] font-medium text-t1">{e.title || t('episodes.untitled')}</div>
              <div className="mt-0.5 line-clamp-2 text-[12px] text-t4">{e.logline || `${e.shot_count} shots`}</div>
              <button
                type="button"
                title={t('common.delete')}
                aria-label={t('common.delete')}
                disabled={deleting}
                data-testid="episode-delete"
                onClick={(ev) => {
                  ev.stopPropagation();
                  void remove(e);
                }}
                className="absolute top-2.5 right-2.5 rounded p-1 text-t4 opacity-0 transition-opacity group-hover:opacity-100 hover:text-err focus:opacity-100 disabled:cursor-not-allowed"
              >
                <Trash2 size={14} aria-hidden />
              </button>
            </div>
          );
        })}
        {!episodes.isPending && (
          <button
            type="button"
            onClick={() => void create()}
            disabled={creating}
            data-testid="episode-new"
            className="rounded-xl border border-dashed border-line-btn p-3 text-[13px] text-t3 transition-colors hover:border-accent hover:text-accent disabled:cursor-not-allowed disabled:opacity-45"
          >
            {t('episodes.new')}
          </button>
        )}
      </aside>
      <div className="min-h-0 min-w-0 flex-1">
        {current ? (
          <EpisodeEditor key={current.id} episode={current} />
        ) : (
          !episodes.isPending && (
            <div className="flex h-full items-center justify-center text-[13px] text-t3" data-testid="episodes-empty">
              {t('episodes.empty')}
            </div>
          )
        )}
      </div>
    </div>
  );
}
