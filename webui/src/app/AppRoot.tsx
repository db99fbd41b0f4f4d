import { useEffect } from 'react';
import { createHashRouter, Navigate, RouterProvider } from 'react-router';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { UnsavedDialog } from '../components/UnsavedDialog';
import { LoginScreen } from '../screens/login/LoginScreen';
import { EpisodesScreen } from '../screens/episodes/EpisodesScreen';
import { EditorScreen } from '../screens/editor/EditorScreen';
import { AssetsScreen } from '../screens/assets/AssetsScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { TasksScreen } from '../screens/tasks/TasksScreen';
import { ProjectsScreen } from '../screens/projects/ProjectsScreen';
import { ShotsScreen } from '../screens/shots/ShotsScreen';
import { WorkbenchScreen } from '../screens/workbench/WorkbenchScreen';
import { ProjectLayout } from '../screens/project/ProjectLayout';
import { updateFlow } from '../update/updateFlow';
import { AuthGuard } from './AuthGuard';
import { installCloseGuard } from './closeGuard';
import { installContextMenuGuard } from './contextMenu';

export const routes = [
  { path: '/login', element: <LoginScreen /> },
  { path: '/', element: <AuthGuard><ProjectsScreen /></AuthGuard> },
  { path: '/settings', element: <AuthGuard><SettingsScreen /></AuthGuard> },
  {
    path: '/p/:projectId',
    element: <AuthGuard><ProjectLayout /></AuthGuard>,
    children: [
      { index: true, element: <WorkbenchScreen /> },
      { path: 'assets', element: <AssetsScreen /> },
      { path: 'episodes', element: <EpisodesScreen /> },
      { path: 'shots', element: <ShotsScreen /> },
      { path: 'editor', element: <EditorScreen /> },
      { path: 'tasks', element: <TasksScreen /> },
    ],
  },
  { path: '*', element: <Navigate to="/" replace /> },
];

const QUIET_UPDATE_CHECK_MS = 3000;
// The background-removal model loads a little after start, once the first
// screen has settled, so the image editor's first cut-out does not wait for it.
const CUTOUT_PRELOAD_MS = 4000;

let router: ReturnType<typeof createHashRouter> | null = null;
function appRouter() {
  router ??= createHashRouter(routes);
  return router;
}

export function AppRoot() {
  useEffect(() => installContextMenuGuard(), []);
  useEffect(() => installCloseGuard(), []);
  useEffect(() => {
    // Quietly, a little after start: the title bars show what it finds.
    const timer = setTimeout(() => void updateFlow.getAvailableUpdate(), QUIET_UPDATE_CHECK_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    const timer = window.setTimeout(() => {
      import('../images/cutout').then((m) => m.preloadCutoutModel()).catch(() => undefined);
    }, CUTOUT_PRELOAD_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <>
      <RouterProvider router={appRouter()} />
      <ConfirmDialog />
      <UnsavedDialog />
    </>
  );
}
