import { useQuery } from '@tanstack/react-query';
import { PackageOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaRoot, mediaSrc, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { Project } from '../../api/types';
import { Badge } from '../../components/ui';
import { projectHueGradient } from './projectLook';

/** The last frame of the project's latest take as a data URL; null while there is none. */
function useCover(project: Project): string | null {
  const path = useQuery({
    queryKey: qk.projectCover(project.id, project.updated_at),
    queryFn: () => projectsApi.projectCoverVideo(project.id),
  }).data;
  const [cover, setCover] = useState<string | null>(null);
  useEffect(() => {
    if (!path) {
      setCover(null);
      return;
    }
    let current = true;
    (async () => {
      await mediaRoot();
      const { extractLastFrame } = await import('../../images/lastFrame');
      const frame = await extractLastFrame(mediaSrc(path));
      if (current) setCover(`data:image/png;base64,${frame}`);
    })().catch(() => {
      // The gradient stays.
    });
    return () => {
      current = false;
    };
  }, [path]);
  return cover;
}

export function ProjectCard({ project, onOpen, onExport, exporting }: { project: Project; onOpen: () => void; onExport: () => void; exporting: boolean }) {
  const { t } = useTranslation();
  const cover = useCover(project);
  const meta = [project.aspect_ratio, project.genre].filter(Boolean).join(' · ');
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onOpen()}
      data-testid="project-card"
      data-project-id={project.id}
      className="group cursor-pointer overflow-hidden rounded-2xl border border-line bg-card text-left transition-colors hover:border-t4"
    >
      <div
        className="relative flex h-[150px] flex-col justify-end p-4"
        style={{ background: projectHueGradient(project.id) }}
        data-testid="project-cover"
        data-has-cover={cover ? 'yes' : 'no'}
      >
        {cover && (
          <>
            <img src={cover} alt="" className="absolute inset-0 h-full w-full object-cover" />
            <div
              className="absolute inset-0"
              style={{ background: 'linear-gradient(0deg, rgba(0,0,0,0.75), rgba(0,0,0,0.25) 50%, rgba(0,0,0,0.35))' }}
            />
          </>
        )}
        <button
          type="button"
          title={t('pkg.export')}
          aria-label={t('pkg.export')}
          data-testid="project-export"
          disabled={exporting}
          onClick={(e) => {
            e.stopPropagation();
            onExport();
          }}
          className="absolute top-3 right-3 flex h-8 w-8 items-center justify-center rounded-full bg-black/40 text-t2 opacity-0 transition-opacity group-hover:opacity-100 hover:text-t1 focus:opacity-100"
        >
          <PackageOpen size={15} aria-hidden />
        </button>
        <div className="relative">
          <div className="font-mono text-[11px] text-t2" style={{ fontFamily: 'var(--font-mono), "Noto Sans SC"' }}>
            {meta}
          </div>
          <div className="mt-1 truncate text-[22px] font-bold text-t1">{project.title}</div>
        </div>
      </div>
      <div className="p-4">
        <p className="line-clamp-2 min-h-[40px] text-[13px] leading-relaxed text-t3">{project.logline || '—'}</p>
        <div className="mt-3 flex items-center justify-between">
          <span className="text-[12px] text-t4">
            {t('projects.episodes', { count: project.episode_count })} · {t('projects.assets', { count: project.asset_count })}
          </span>
          {project.archived ? <Badge>{t('projects.archived')}</Badge> : <Badge color="ok">{t('projects.active')}</Badge>}
        </div>
      </div>
    </div>
  );
}
