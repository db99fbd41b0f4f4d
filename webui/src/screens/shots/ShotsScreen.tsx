import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Loader2, Sparkles, Trash2, Zap } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { aiApi, appApi } from '../../api/client';
import { aiFailureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { ShotAsset, ShotDetail } from '../../api/types';
import { Badge, Button } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { confirmLeave } from '../../stores/unsaved';
import { EpisodePicker } from './EpisodePicker';
import { ShotCard } from './ShotCard';
import { batchCandidates, batchCost, batchMinutes, type EstimateAnswer } from './shotCard';
import { SHOT_STATUS_BADGE, sceneLabel, shotLabel, shotStatus, totalSeconds } from './shotList';

const CHIP: Record<string, string> = {
  character: 'text-accent bg-accent/10',
  scene: 'text-info bg-info/10',
  prop: 'text-prop bg-prop/10',
};

function AssetChips({ assets }: { assets: ShotAsset[] }) {
  if (assets.length === 0) return null;
  return (
    <div className="mt-1.5 flex flex-wrap gap-1">
      {assets.map((a) => (
        <span key={a.asset_id} className={`rounded px-1.5 py-0.5 text-[10.5px] ${CHIP[a.kind] ?? 'text-t4 bg-t3/10'}`}>
          {a.name}
        </span>
      ))}
    </div>
  );
}

/** The storyboard of one episode: its shots with their status, the card of the chosen one, and whole-episode generation. */
export function ShotsScreen() {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const projectId = useParams().projectId ?? '';
  const [params] = useSearchParams();
  const [chosenEpisode, setChosenEpisode] = useState(() => params.get('ep'));
  const [chosenShot, setChosenShot] = useState<Record<string, string>>({});
  const [batchRunning, setBatchRunning] = useState(false);
  const [creating, runCreate] = useSingleRun();
  const [continuing, runContinue] = useSingleRun();
  const episodes = useQuery({ queryKey: qk.episodes(projectId), queryFn: () => appApi.episodeList(projectId) });
  const episodeList = episodes.data ?? [];
  const episode = episodeList.find((e) => e.id === chosenEpisode) ?? episodeList[0] ?? null;
  const shots = useQuery({
    queryKey: qk.shots(episode?.id ?? ''),
    queryFn: () => appApi.shotList(episode!.id),
    enabled: !!episode,
  });
  const list = shots.data ?? [];
  const currentIndex = episode ? Math.max(0, list.findIndex((s) => s.id === chosenShot[episode.id])) : 0;
  const current = list[currentIndex] ?? null;
  const previous = currentIndex > 0 ? list[currentIndex - 1] : null;

  const choose = (id: string) => episode && setChosenShot((m) => ({ ...m, [episode.id]: id }));
  // The card of the shot on screen may hold text not yet stored: it is asked about first.
  const open = async (id: string) => {
    if (id !== current?.id && (await confirmLeave())) choose(id);
  };
  const openEpisode = async (id: string) => {
    if (id !== episode?.id && (await confirmLeave())) setChosenEpisode(id);
  };
  const reloadShots = () => (episode ? qc.invalidateQueries({ queryKey: qk.shots(episode.id) }) : Promise.resolve());

  const newShot = () =>
    runCreate(async () => {
      if (!episode) return;
      try {
        const shot = await appApi.shotCreate(episode.id);
        await reloadShots();
        await open(shot.id);
      } catch {
        // The list simply stays as it was.
      }
    });

  const aiContinue = () =>
    runContinue(async () => {
      if (!episode) return;
      try {
        const shot = await aiApi.shotAiContinue(episode.id);
        await reloadShots();
        await open(shot.id);
        toast(t('shots.aiContinued'), 'success');
      } catch (err) {
        toast(t(aiFailureKeys(err)), 'error');
      }
    });

  const remove = async (shot: ShotDetail) => {
    const yes = await askConfirm({ title: t('shots.delete'), message: t('shots.deleteConfirm'), danger: true });
    if (!yes) return;
    try {
      await appApi.shotDelete(shot.id);
      void reloadShots();
      toast(t('shots.deleted'), 'success');
    } catch {
      toast(t('errors.unknown'), 'error');
    }
  };

  const batch = async () => {
    if (!episode) return;
    // The stored list, not the cached one: a shot queued a moment ago must not be sent again.
    let fresh: ShotDetail[];
    try {
      fresh = await appApi.shotList(episode.id);
    } catch {
      toast(t('errors.unknown'), 'error');
      return;
    }
    const candidates = batchCandidates(fresh);
    if (candidates.length === 0) {
      toast(t('shots.batchNone'), 'info');
      return;
    }
    const answers = await Promise.all(
      candidates.map((s) => (appApi.aiEstimate('video', { duration_s: s.duration_s }) as Promise<EstimateAnswer>).catch(() => null)),
    );
    const { cost, balance, short } = batchCost(answers);
    if (short) {
      toast(t('shots.insufficient', { balance }), 'error');
      return;
    }
    const yes = await askConfirm({
      title: t('shots.batchTitle'),
      message: t('shots.batchMsg', { count: candidates.length, credits: cost, minutes: batchMinutes(candidates.length) }),
      confirmText: t('shots.batchStart'),
    });
    if (!yes) return;
    setBatchRunning(true);
    let queued = 0;
    try {
      for (const s of candidates) {
        try {
          await appApi.shotGenerate(s.id);
          queued += 1;
        } catch {
          // A refused shot only lowers the count in the closing notice.
        }
      }
      await Promise.all([reloadShots(), qc.invalidateQueries({ queryKey: qk.tasks() })]);
    } finally {
      setBatchRunning(false);
    }
    toast(t('shots.batchQueued', { count: queued }), queued > 0 ? 'success' : 'error');
  };

  if (episodes.isError && !episodes.data) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-[13px] text-err" data-screen="ShotsScreen" data-testid="shots-episodes-failed">
        {t('errors.unknown')}
        <Button variant="secondary" disabled={episodes.isFetching} onClick={() => void episodes.refetch()} data-testid="shots-episodes-retry">
          {t('common.retry')}
        </Button>
      </div>
    );
  }

  if (!episode) {
    return (
      <div className="flex h-full items-center justify-center text-[13px] text-t3" data-screen="ShotsScreen">
        {t('shots.noEpisode')}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0" data-screen="ShotsScreen">
      <aside className="flex w-[340px] shrink-0 flex-col border-r border-hair">
        <div className="space-y-2.5 border-b border-hair p-4">
          <h1 className="text-[15px] font-bold text-t1">{t('shots.title')}</h1>
          <EpisodePicker episodes={episodeList} current={episode} onChoose={(id) => void openEpisode(id)} />
          <div className="text-[12px] text-t4" data-testid="shots-count">
            {t('shots.shotCount', { count: list.length, secs: totalSeconds(list) })}
          </div>
          <Button className="w-full" onClick={() => void batch()} disabled={batchRunning || list.length === 0} data-testid="shots-batch">
            {batchRunning ? <Loader2 size={14} className="animate-spin" aria-hidden /> : <Zap size={14} aria-hidden />}
            {t(batchRunning ? 'shots.batchRunning' : 'shots.batchBtn')}
          </Button>
        </div>
        <div className="flex-1 space-y-2 overflow-y-auto p-3" data-testid="shot-list">
          {shots.isPending && (
            <div className="flex items-center gap-2 p-2 text-[12.5px] text-t3">
              <Loader2 size={14} className="animate-spin text-accent" aria-hidden />
              {t('common.loading')}
            </div>
          )}
          {shots.isError && <p className="p-2 text-[12.5px] text-err">{t('errors.unknown')}</p>}
          {list.map((s) => {
            const status = shotStatus(s);
            const on = current?.id === s.id;
            return (
              <div
                key={s.id}
                role="button"
                tabIndex={0}
                data-testid="shot-entry"
                data-status={status}
                onClick={() => void open(s.id)}
                onKeyDown={(k) => (k.key === 'Enter' || k.key === ' ') && void open(s.id)}
                className={`group relative cursor-pointer rounded-xl border p-3 transition-colors ${on ? 'border-accent bg-card' : 'border-line bg-card-deep hover:bg-navsel'}`}
              >
                <div className="flex items-center gap-2">
                  <span className="font-mono text-[12px] font-semibold text-accent">{shotLabel(s.shot_no)}</span>
                  <span className="font-mono text-[11px] text-t4">
                    {s.duration_s}s · {sceneLabel(s.scene_no)}
                  </span>
                  <Badge color={SHOT_STATUS_BADGE[status]} className="ml-auto">
                    {t(`shots.statuses.${status}`)}
                  </Badge>
                </div>
                <p className="mt-1.5 line-clamp-2 text-[12.5px] text-t2">{s.action_prompt || '—'}</p>
                <AssetChips assets={s.assets ?? []} />
                <button
                  type="button"
                  title={t('shots.delete')}
                  onClick={(e) => {
                    e.stopPropagation();
                    void remove(s);
                  }}
                  className="absolute right-1.5 bottom-1.5 hidden rounded p-1 text-t4 group-hover:block hover:text-err"
                >
                  <Trash2 size={13} aria-hidden />
                </button>
              </div>
            );
          })}
          <div className="flex gap-2 pt-1">
            <button
              type="button"
              onClick={() => void newShot()}
              disabled={creating}
              className="flex-1 rounded-xl border border-dashed border-line-btn py-2.5 text-[12.5px] text-t3 hover:border-accent hover:text-accent disabled:cursor-not-allowed disabled:opacity-45"
              data-testid="shot-new"
            >
              {t('shots.newShot')}
            </button>
            <Button variant="secondary" className="border-accent/60 text-accent" title={t('shots.aiContinueHint')} disabled={continuing} onClick={() => void aiContinue()} data-testid="shot-ai-continue">
              {continuing ? <Loader2 size={14} className="animate-spin" aria-hidden /> : <Sparkles size={14} aria-hidden />}
              {t(continuing ? 'shots.aiContinuing' : 'shots.aiContinue')}
            </Button>
          </div>
        </div>
      </aside>
      <div className="min-h-0 min-w-0 flex-1 overflow-y-auto">
        {current ? (
          <ShotCard key={current.id} shot={current} projectId={projectId} prevShotId={previous?.id} />
        ) : (
          !shots.isPending && <div className="flex h-full items-center justify-center text-[13px] text-t3">{t('shots.empty')}</div>
        )}
      </div>
    </div>
  );
}
