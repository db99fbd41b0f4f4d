import { act, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import i18next from 'i18next';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { initI18n } from '../../src/i18n';
import { useTransport, type Transport } from '../../src/shell';
import { useToasts } from '../../src/stores/toast';
import { ProjectLayout } from '../../src/screens/project/ProjectLayout';
import { openFailureKeys } from '../../src/screens/project/openFailure';

beforeAll(async () => {
  initI18n();
  await i18next.changeLanguage('zh-CN');
});

beforeEach(() => useToasts.setState({ toasts: [] }));

/** The project layout at /p/:id over a back end where `project_get` answers `projectGet`. */
function openProject(id: string, projectGet: () => Promise<unknown>) {
  const t: Transport = {
    kind: 'standin',
    request: (_kind, name) => (name === 'project_get' ? projectGet() : Promise.resolve(null)),
    setEventSink: () => {},
    boot: () => ({ mediaBase: '', bundleBase: '', version: '', platform: '' }),
  };
  useTransport(t);
  const router = createMemoryRouter(
    [
      { path: '/', element: <div data-testid="projects-screen" /> },
      { path: '/p/:projectId', element: <ProjectLayout />, children: [{ index: true, element: <div /> }] },
    ],
    { initialEntries: ['/', `/p/${id}`], initialIndex: 1 },
  );
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return router;
}

describe('ProjectLayout opening a project', () => {
  it('an unknown project shows the not-found notice and returns to the projects screen', async () => {
    const router = openProject('nope', () => Promise.reject({ code: 'E_NOT_FOUND', detail: 'row not found' }));
    await waitFor(() => expect(screen.getByTestId('projects-screen')).toBeInTheDocument(), { timeout: 10_000 });
    expect(router.state.location.pathname).toBe('/');
    expect(useToasts.getState().toasts.map((t) => [t.text, t.type])).toEqual([['项目不存在或已被删除', 'error']]);
    // Replaced, so going back does not land on the missing project again.
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe('/');
  });

  it('a project that loads stays open with its title', async () => {
    const router = openProject('p1', () => Promise.resolve({ id: 'p1', title: '夜幕下的西站', style_prompt: '' }));
    await waitFor(() => expect(screen.getByTestId('project-title')).toHaveTextContent('夜幕下的西站'), { timeout: 10_000 });
    expect(router.state.location.pathname).toBe('/p/p1');
    expect(useToasts.getState().toasts).toEqual([]);
  });
});

describe('openFailureKeys', () => {
  it.each([
    [{ code: 'E_NOT_FOUND', detail: 'row not found' }, ['projects.notFound']],
    [{ code: 'E_DB', detail: 'disk I/O error' }, ['errors.E_DB', 'errors.unknown']],
    ['the bridge answers only the application\'s own page', ['errors.unknown']],
  ])('%j → %j', (err, keys) => {
    expect(openFailureKeys(err)).toEqual(keys);
  });
});
