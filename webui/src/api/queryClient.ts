import { QueryClient } from '@tanstack/react-query';

/**
 * The page's one query cache. A failed query is asked once more; data stays
 * fresh for 5 s so screens mounted close together share one load. Window
 * focus says nothing about back-end data here, so it triggers no refetch.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 1,
        staleTime: 5_000,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
      },
      mutations: { retry: false },
    },
  });
}

/**
 * Query keys. The first element names the data, the rest scope it from the
 * outside in, so invalidating a prefix (["shots"]) refreshes every scope.
 */
export const qk = {
  projects: () => ['projects'] as const,
  projectCover: (projectId: string, updatedAt: number) => ['projectCover', projectId, updatedAt] as const,
  project: (projectId: string) => ['project', projectId] as const,
  authStatus: () => ['authStatus'] as const,
  taskStats: () => ['taskStats'] as const,
  taskCount: () => ['taskCount'] as const,
  tasks: (page?: number) => (page === undefined ? (['tasks'] as const) : (['tasks', page] as const)),
  assets: (projectId?: string, kind?: string) =>
    projectId === undefined ? (['assets'] as const) : kind === undefined ? (['assets', projectId] as const) : (['assets', projectId, kind] as const),
  episodes: (projectId: string) => ['episodes', projectId] as const,
  shots: (episodeId?: string) => (episodeId === undefined ? (['shots'] as const) : (['shots', episodeId] as const)),
  takes: (shotId: string) => ['takes', shotId] as const,
  compose: (shotId: string, assetIds?: string, actionPrompt?: string, dialogue?: string | null) =>
    assetIds === undefined ? (['compose', shotId] as const) : (['compose', shotId, assetIds, actionPrompt ?? '', dialogue ?? ''] as const),
  estimateVideo: (durationS: number) => ['estimate', 'video', durationS] as const,
  estimate: (kindAndParamsJson: string) => ['estimate', kindAndParamsJson] as const,
  settings: () => ['settings'] as const,
  aiModels: () => ['aiModels'] as const,
  usage: (days?: number) => (days === undefined ? (['usage'] as const) : (['usage', days] as const)),
  orders: () => ['orders'] as const,
  mcpStatus: () => ['mcpStatus'] as const,
  voices: () => ['voices'] as const,
  genLibrary: (projectId: string) => ['genLibrary', projectId] as const,
  editTimeline: (projectId: string) => ['editTimeline', projectId] as const,
};

/** Refetch periods and per-query overrides named by the key table. */
export const POLL_TASKS_MS = 5_000;
export const POLL_MCP_MS = 4_000;
export const ESTIMATE_STALE_MS = 30_000;
