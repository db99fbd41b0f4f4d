import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Import, Loader2, Settings } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { appApi, exportApi, PACKAGE_PROGRESS, projectsApi, subscribe, type PackageProgress } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { Project } from '../../api/types';
import { CreditsPill } from '../../components/CreditsPill';
import { TitleBar } from '../../components/TitleBar';
import { ToastView } from '../../components/ToastView';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog, downloadDir } from '../../shell';
import { useSession } from '../../stores/session';
import { toast } from '../../stores/toast';
import { emptyNewProject, NewProjectDialog, type NewProjectState } from './NewProjectDialog';
import { ProjectCard } from './ProjectCard';
import { mayImport, PACKAGE_FILTER, packageSavePath } from './packageImport';

const ROUND = 'flex h-9 w-9 items-center justify-center rounded-full border border-line-btn text-t3 transition-colors hover:border-t4 hover:text-t1 disabled:cursor-not-allowed disabled:opacity-45';

/** The percent of the package being written or read (null while none is), and a reset for when it ends. */
function usePackageProgress(): [number | null, () => void] {
  const [percent, setPercent] = useState<number | null>(null);
  useEffect(() => {
    let stop: (() => void) | undefined;
    let current = true;
    void subscribe<PackageProgress>(PACKAGE_PROGRESS, (e) => {
      const p = Number(e.payload?.percent);
      if (current && Number.isFinite(p)) setPercent(p >= 100 ? null : p);
    }).then((unsubscribe) => {
      if (current) stop = unsubscribe;
      else unsubscribe();
    });
    return () => {
      current = false;
      stop?.();
    };
  }, []);
  return [percent, () => setPercent(null)];
}

export function ProjectsScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const sessionName = useSession((s) => s.user?.name ?? '');
  const auth = useQuery({ queryKey: qk.authStatus(), queryFn: () => appApi.authStatus() });
  const projects = useQuery({ queryKey: qk.projects(), queryFn: () => projectsApi.projectList() });
  const [dialogOpen, setDialogOpen] = useState(false);
  const [draft, setDraft] = useState<NewProjectState>(emptyNewProject);
  // One package on the move at a time, busy from its file dialog on: a double
  // click must not ask twice and write or read the package twice.
  const [packing, runPackage] = useSingleRun();
  // The import button spins while a package is read, not while its file
  // dialog waits for the user.
  const [importing, setImporting] = useState(false);
  const [progress, endProgress] = usePackageProgress();

  const displayName = auth.data?.nickname || sessionName;
  const initial = displayName ? Array.from(displayName)[0].toUpperCase() : '?';

  const exportProject = (p: Project) =>
    runPackage(async () => {
      const folder = await downloadDir().catch(() => '');
      const dest = await dialog
        .save({ title: t('pkg.exportTitle'), defaultPath: packageSavePath(String(folder ?? ''), p.title), filters: [PACKAGE_FILTER] })
        .catch(() => null);
      if (!dest) return;
      try {
        const done = (await exportApi.projectExportPackage(p.id, dest)) as { media_files?: number };
        toast(t('pkg.exported', { count: Number(done?.media_files ?? 0) }), 'success');
      } catch {
        toast(t('errors.unknown'), 'error');
      } finally {
        endProgress();
      }
    });

  const importProject = () =>
    runPackage(async () => {
      try {
        const picked = await dialog.open({ multiple: false, filters: [PACKAGE_FILTER] }).catch(() => null);
        const src = Array.isArray(picked) ? picked[0] : picked;
        if (!src) return;
        setImporting(true);
        const info = await exportApi.projectPackageInfo(src);
        if (!(await mayImport(info, t))) return;
        const done = (await exportApi.projectImportPackage(src)) as { title?: string; media_files?: number };
        await queryClient.invalidateQueries({ queryKey: qk.projects() });
        toast(t('pkg.imported', { title: done?.title ?? '', count: Number(done?.media_files ?? 0) }), 'success');
      } catch {
        toast(t('errors.unknown'), 'error');
      } finally {
        setImporting(false);
        endProgress();
      }
    });

  return (
    <div className="flex h-full flex-col">
      <TitleBar crumb={t('projects.title')} />
      <div className="min-h-0 flex-1 overflow-y-auto" data-screen="ProjectsScreen">
        <div className="animate-vs-slide mx-auto max-w-[1400px] px-10 py-8">
          <header className="mb-7 flex items-end justify-between gap-4">
            <div>
              <div className="font-mono text-[11px] tracking-wider text-accent">{t('action')}</div>
              <h1 className="mt-1 text-[28px] font-bold text-t1">{t('projects.title')}</h1>
            </div>
            <div className="flex items-center gap-2">
              <div className="flex items-center gap-2 rounded-full border border-line bg-card py-1 pr-3 pl-1">
                <span
                  className="flex h-7 w-7 items-center justify-center rounded-full text-[13px] font-bold text-on-accent"
                  style={{ background: 'linear-gradient(135deg,#e8a33d,#8a5a1d)' }}
                >
                  {initial}
                </span>
                <span className="max-w-[140px] truncate text-[12.5px] text-t1" data-testid="user-name">
                  {displayName}
                </span>
                <CreditsPill value={Number(auth.data?.credits ?? 0)} size={12} className="text-[12px] text-t3" />
              </div>
              <button type="button" className={ROUND} title={t('nav.settings')} aria-label={t('nav.settings')} onClick={() => navigate('/settings')}>
                <Settings size={16} aria-hidden />
              </button>
              {progress !== null && (
                <span className="font-mono text-[12px] text-accent" data-testid="package-progress">
                  {progress}%
                </span>
              )}
              <button
                type="button"
                className={ROUND}
                title={t('pkg.import')}
                aria-label={t('pkg.import')}
                data-testid="project-import"
                disabled={packing}
                onClick={() => void importProject()}
              >
                {importing ? <Loader2 size={16} className="animate-spin" aria-hidden /> : <Import size={16} aria-hidden />}
              </button>
            </div>
          </header>

          {projects.isPending ? (
            <div className="flex items-center gap-2 py-16 text-[13px] text-t3">
              <Loader2 size={16} className="animate-spin text-accent" aria-hidden />
              {t('common.loading')}
            </div>
          ) : projects.isError ? (
            <p className="py-16 text-[13px] text-err" data-testid="projects-error">
              {t('errors.unknown')}
            </p>
          ) : null}

          <div className="grid gap-4" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))' }}>
            {(projects.data ?? []).map((p) => (
              <ProjectCard key={p.id} project={p} onOpen={() => navigate(`/p/${p.id}`)} onExport={() => void exportProject(p)} exporting={packing} />
            ))}
            {!projects.isPending && (
              <button
                type="button"
                onClick={() => setDialogOpen(true)}
                data-testid="new-project"
                className="flex min-h-[260px] items-center justify-center rounded-2xl border border-dashed border-line-btn text-[14px] text-t3 transition-colors hover:border-accent hover:text-accent"
              >
                {t('projects.newProject')}
              </button>
            )}
          </div>
        </div>
      </div>
      <NewProjectDialog open={dialogOpen} onClose={() => setDialogOpen(false)} draft={draft} setDraft={setDraft} />
      <ToastView />
    </div>
  );
}
