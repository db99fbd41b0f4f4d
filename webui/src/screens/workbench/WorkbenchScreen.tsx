import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowRight, Box, Clapperboard, Loader2, Mountain, UserRound, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { appApi, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { AssetWizard } from '../assets/AssetWizard';
import { workbenchCounters } from './counters';

type WizardKind = 'character' | 'scene' | 'prop';

const TILES: { kind: WizardKind | 'episode'; icon: LucideIcon; color: string; tint: string }[] = [
  { kind: 'character', icon: UserRound, color: '#e8a33d', tint: 'rgba(232,163,61,0.12)' },
  { kind: 'scene', icon: Mountain, color: '#4d9bf5', tint: 'rgba(77,155,245,0.12)' },
  { kind: 'prop', icon: Box, color: '#9b7ef0', tint: 'rgba(155,126,240,0.12)' },
  { kind: 'episode', icon: Clapperboard, color: '#4ade80', tint: 'rgba(74,222,128,0.12)' },
];

/** A project's first screen: its counters and quick ways to make assets and episodes. */
export function WorkbenchScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const projectId = useParams().projectId ?? '';
  const project = useQuery({ queryKey: qk.project(projectId), queryFn: () => projectsApi.projectGet(projectId) });
  const assets = useQuery({ queryKey: qk.assets(projectId), queryFn: () => projectsApi.assetList(projectId) });
  const episodes = useQuery({ queryKey: qk.episodes(projectId), queryFn: () => appApi.episodeList(projectId) });
  const stats = useQuery({ queryKey: qk.taskStats(), queryFn: () => appApi.taskStats() });
  const [creating, runCreate] = useSingleRun();
  const [wizardKind, setWizardKind] = useState<WizardKind | null>(null);

  const counters = workbenchCounters(assets.data, episodes.data, stats.data?.active);

  const createEpisode = () =>
    runCreate(async () => {
      try {
        const episode = await appApi.episodeCreate(projectId);
        await queryClient.invalidateQueries({ queryKey: qk.episodes(projectId) });
        navigate(`/p/${projectId}/shots?ep=${encodeURIComponent(episode.id)}`);
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  return (
    <section className="animate-vs-slide p-8" data-screen="WorkbenchScreen">
      <div className="font-mono text-[11px] tracking-wider text-accent">{t('workbench.title')}</div>
      <h1 className="mt-1 text-[26px] font-bold text-t1" data-testid="workbench-title">
        {project.data ? project.data.title : '…'}
      </h1>
      {(project.data?.genre || project.data?.logline) && (
        <div className="mt-2 flex min-w-0 items-center gap-2">
          {project.data?.genre ? (
            <span className="shrink-0 rounded-full bg-navsel px-2 py-0.5 text-[11px] text-t2">{project.data.genre}</span>
          ) : null}
          {project.data?.logline ? <span className="truncate text-[13px] text-t3">{project.data.logline}</span> : null}
        </div>
      )}

      <div className="mt-7 grid grid-cols-3 gap-3 xl:grid-cols-6" data-testid="workbench-counters">
        {counters.map((c) => (
          <div key={c.label} className="rounded-xl border border-line bg-card px-4 py-3.5" data-counter={c.label}>
            <div className="flex items-center gap-2">
              <span className="font-mono text-[26px] font-semibold text-t1" data-testid="counter-value">
                {c.value}
              </span>
              {c.live && <span className="animate-vs-pulse h-2 w-2 rounded-full bg-accent" data-testid="counter-live" />}
            </div>
            <div className="mt-0.5 text-[12px] text-t3">{t(c.label)}</div>
          </div>
        ))}
      </div>

      <h2 className="mt-9 mb-3 text-[15px] font-bold text-t1">{t('workbench.quickActions')}</h2>
      <div className="grid grid-cols-2 gap-3 2xl:grid-cols-4">
        {TILES.map(({ kind, icon: Icon, color, tint }) => {
          const isEpisode = kind === 'episode';
          const busy = isEpisode && creating;
          return (
            <button
              key={kind}
              type="button"
              disabled={busy}
              data-testid={`quick-${kind}`}
              onClick={() => (isEpisode ? void createEpisode() : setWizardKind(kind))}
              className="group flex items-center gap-3.5 rounded-xl border border-line bg-card p-4 text-left transition-colors hover:border-t4 disabled:cursor-not-allowed disabled:opacity-45"
            >
              <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl" style={{ background: tint, color }}>
                {busy ? <Loader2 size={20} className="animate-spin" aria-hidden /> : <Icon size={20} aria-hidden />}
              </span>
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-1.5 text-[14px] font-medium text-t1">
                  {t('workbench.create', { kind: t(isEpisode ? 'nav.episodes' : `assets.kinds.${kind}`) })}
                  <ArrowRight size={14} className="text-t4 transition-transform group-hover:translate-x-1" aria-hidden />
                </span>
                <span className="mt-0.5 block truncate text-[12px] text-t3">{t(`workbench.hint.${kind}`)}</span>
              </span>
            </button>
          );
        })}
      </div>

      <button
        type="button"
        onClick={() => navigate(`/p/${projectId}/assets`)}
        className="group mt-5 inline-flex items-center gap-1.5 text-[13px] text-accent hover:text-accent-hi"
      >
        {t('workbench.gotoAssets')}
        <ArrowRight size={14} className="transition-transform group-hover:translate-x-1" aria-hidden />
      </button>

      {wizardKind && (
        <AssetWizard
          projectId={projectId}
          kind={wizardKind}
          onClose={() => setWizardKind(null)}
          onCreated={() => {
            setWizardKind(null);
            void queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
          }}
        />
      )}
    </section>
  );
}
