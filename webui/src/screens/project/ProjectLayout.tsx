import { useQuery } from '@tanstack/react-query';
import { Settings } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { NavLink, Outlet, useNavigate, useParams } from 'react-router';
import { appApi, projectsApi } from '../../api/client';
import { LeaveGuard } from '../../app/LeaveGuard';
import { qk } from '../../api/queryClient';
import { CreditsPill } from '../../components/CreditsPill';
import { TitleBar } from '../../components/TitleBar';
import { ToastView } from '../../components/ToastView';
import { useSession } from '../../stores/session';
import { toast } from '../../stores/toast';
import { openFailureKeys } from './openFailure';
import { TaskEventListener } from './TaskEventListener';

export const NAV_ITEMS = [
  { no: '01', key: 'workbench', path: '' },
  { no: '02', key: 'assets', path: 'assets' },
  { no: '03', key: 'episodes', path: 'episodes' },
  { no: '04', key: 'shots', path: 'shots' },
  { no: '05', key: 'editor', path: 'editor' },
  { no: '06', key: 'tasks', path: 'tasks' },
] as const;

export function ProjectLayout() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const projectId = useParams().projectId ?? '';
  const sessionName = useSession((s) => s.user?.name ?? '');

  const project = useQuery({ queryKey: qk.project(projectId), queryFn: () => projectsApi.projectGet(projectId) });
  const stats = useQuery({ queryKey: qk.taskStats(), queryFn: () => appApi.taskStats() });
  const auth = useQuery({ queryKey: qk.authStatus(), queryFn: () => appApi.authStatus() });

  // A project that cannot be opened leaves a notice and goes back to the
  // list, instead of a frame that waits for it forever.
  const openFailed = project.isError ? project.error : null;
  useEffect(() => {
    if (!openFailed) return;
    toast(t(openFailureKeys(openFailed)), 'error');
    navigate('/', { replace: true });
  }, [openFailed, navigate, t]);

  const title = project.data?.title ?? '';
  const stylePrompt = project.data?.style_prompt ?? '';
  const active = Number(stats.data?.active ?? 0);
  const displayName = auth.data?.nickname || sessionName;
  const initial = displayName ? Array.from(displayName)[0].toUpperCase() : '';

  return (
    <div className="flex h-full w-full flex-col">
      <TaskEventListener />
      <LeaveGuard />
      <TitleBar crumb={title} />
      <div className="flex min-h-0 flex-1">
        <aside className="flex w-[212px] shrink-0 flex-col border-r border-hair bg-side">
          <button
            type="button"
            title={t('nav.backToProjects')}
            onClick={() => navigate('/')}
            className="flex items-center gap-2 border-b border-hair px-4 py-3 text-left hover:bg-navsel"
          >
            <span className="text-t3">‹</span>
            <span className="truncate text-[15px] font-bold" data-testid="project-title">
              {project.data ? title : '…'}
            </span>
          </button>

          <nav className="flex-1 overflow-y-auto p-2">
            {NAV_ITEMS.map((item) => (
              <NavLink
                key={item.key}
                to={item.path}
                end={item.path === ''}
                data-testid={`nav-${item.key}`}
                className={({ isActive }) =>
                  [
                    'group mb-0.5 flex items-center gap-2.5 rounded-lg px-3 py-2 text-[13px] transition-colors',
                    isActive ? 'bg-navsel text-t1' : 'text-t3 hover:text-t1',
                  ].join(' ')
                }
              >
                {({ isActive }) => (
                  <>
                    <span className={`font-mono text-[11px] ${isActive ? 'text-accent' : 'text-t4'}`}>{item.no}</span>
                    <span className="flex-1">{t(`nav.${item.key}`)}</span>
                    {item.key === 'tasks' && active > 0 && (
                      <span
                        data-testid="active-task-badge"
                        className="animate-vs-pulse flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-accent px-1 font-mono text-[10.5px] text-on-accent"
                      >
                        {active}
                      </span>
                    )}
                  </>
                )}
              </NavLink>
            ))}
          </nav>

          <div className="border-t border-hair p-3">
            {stylePrompt.trim() !== '' && (
              <div className="mb-3 rounded-lg border border-line bg-card-deep p-2.5" data-testid="style-card">
                <div className="mb-1 font-mono text-[10px] tracking-wider text-info">STYLE BIBLE</div>
                <div className="line-clamp-2 text-[11.5px] text-t3">{stylePrompt}</div>
              </div>
            )}
            <button
              type="button"
              title={t('nav.account')}
              onClick={() => navigate('/settings')}
              className="flex w-full items-center gap-2.5 rounded-lg p-1.5 text-left hover:bg-navsel"
            >
              <span
                className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-[13px] font-bold text-on-accent"
                style={{ background: 'linear-gradient(135deg,#e8a33d,#8a5a1d)' }}
                data-testid="account-initial"
              >
                {initial}
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-[12.5px] text-t1" data-testid="account-name">
                  {displayName}
                </span>
                <CreditsPill value={Number(auth.data?.credits ?? 0)} size={11} className="text-[11px] text-t3" />
              </span>
              <Settings size={14} className="shrink-0 text-t4" aria-hidden />
            </button>
          </div>
        </aside>
        <main className="min-w-0 flex-1 overflow-y-auto">
          <Outlet />
        </main>
      </div>
      <ToastView />
    </div>
  );
}
