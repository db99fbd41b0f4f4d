import { useQuery } from '@tanstack/react-query';
import { Loader2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { ShotAsset, ShotDetail } from '../../api/types';
import { Badge } from '../../components/ui';
import { episodeLabel } from '../episodes/episodeText';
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

/** The selected shot's texts as written by the script split or by hand. */
function ShotSummary({ shot }: { shot: ShotDetail }) {
  const { t } = useTranslation();
  return (
    <div className="animate-vs-slide space-y-4 p-6" data-testid="shot-summary">
      <h2 className="font-mono text-[19px] font-bold text-t1">
        <span className="text-accent">{shotLabel(shot.shot_no)}</span>
        <span className="ml-2 text-[13px] font-normal text-t3">
          {shot.duration_s}s · {sceneLabel(shot.scene_no)}
        </span>
      </h2>
      <section>
        <div className="mb-1.5 text-[12px] font-medium text-t3">{t('shots.action')}</div>
        <p className="rounded-lg border border-line bg-card-deep p-3 text-[13px] leading-relaxed whitespace-pre-wrap text-t1">
          {shot.action_prompt || '—'}
        </p>
      </section>
      <section>
        <div className="mb-1.5 text-[12px] font-medium text-t3">{t('shots.dialogue')}</div>
        <p className="rounded-lg border border-line bg-card-deep p-3 text-[13px] leading-relaxed whitespace-pre-wrap text-t1">
          {shot.dialogue || '—'}
        </p>
      </section>
      <AssetChips assets={shot.assets ?? []} />
    </div>
  );
}

/** The storyboard of one episode: its shots in order with their generation status. */
export function ShotsScreen() {
  const { t } = useTranslation();
  const projectId = useParams().projectId ?? '';
  const [params] = useSearchParams();
  const [chosenEpisode] = useState(() => params.get('ep'));
  const [chosenShot, setChosenShot] = useState<Record<string, string>>({});
  const episodes = useQuery({ queryKey: qk.episodes(projectId), queryFn: () => appApi.episodeList(projectId) });
  const episode = (episodes.data ?? []).find((e) => e.id === chosenEpisode) ?? episodes.data?.[0] ?? null;
  const shots = useQuery({
    queryKey: qk.shots(episode?.id ?? ''),
    queryFn: () => appApi.shotList(episode!.id),
    enabled: !!episode,
  });
  const list = shots.data ?? [];
  const current = episode ? (list.find((s) => s.id === chosenShot[episode.id]) ?? list[0] ?? null) : null;

  if (!episodes.isPending && !episode) {
    return (
      <div className="flex h-full items-center justify-center text-[13px] text-t3" data-screen="ShotsScreen">
        {t('shots.noEpisode')}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0" data-screen="ShotsScreen">
      <aside className="flex w-[300px] shrink-0 flex-col border-r border-hair">
        <div className="border-b border-hair p-3">
          <div className="truncate text-[14px] font-bold text-t1" data-testid="shots-episode">
            {episode ? (
              <>
                <span className="mr-2 font-mono text-accent">{episodeLabel(episode.no)}</span>
                {episode.title || t('episodes.untitled')}
              </>
            ) : (
              '…'
            )}
          </div>
          <div className="mt-1 text-[12px] text-t4" data-testid="shots-count">
            {t('shots.shotCount', { count: list.length, secs: totalSeconds(list) })}
          </div>
        </div>
        <div className="flex-1 space-y-2 overflow-y-auto p-3" data-testid="shot-list">
          {(episodes.isPending || shots.isPending) && episode !== null && (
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
                onClick={() => episode && setChosenShot((m) => ({ ...m, [episode.id]: s.id }))}
                onKeyDown={(k) => (k.key === 'Enter' || k.key === ' ') && episode && setChosenShot((m) => ({ ...m, [episode.id]: s.id }))}
                className={`cursor-pointer rounded-xl border p-3 transition-colors ${on ? 'border-accent bg-card' : 'border-line hover:bg-navsel'}`}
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
              </div>
            );
          })}
        </div>
      </aside>
      <div className="min-h-0 min-w-0 flex-1 overflow-y-auto">
        {current ? (
          <ShotSummary key={current.id} shot={current} />
        ) : (
          !shots.isPending && <div className="flex h-full items-center justify-center text-[13px] text-t3">{t('shots.empty')}</div>
        )}
      </div>
    </div>
  );
}
