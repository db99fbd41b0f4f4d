/**
 * One method per back-end command. Each method only builds the argument
 * object (camelCase keys, in the command's order) and hands it over: caching,
 * retrying and error wording belong to the callers.
 */
import { invoke, listen, mediaSrc as shellMediaSrc } from '../shell';
import type { ShellEvent } from '../shell';
import type {
  Asset,
  AssetCreate,
  AssetDeleteCheck,
  AssetDetail,
  AssetKind,
  AssetSuggestion,
  AssetUpdate,
  AuthStatus,
  ClipInput,
  ComposedPrompt,
  Episode,
  EpisodeDraft,
  EpisodeUpdate,
  EstimateParams,
  ExportTakesResult,
  GenLibraryItem,
  GenTask,
  GenTaskResult,
  ImportedMedia,
  PackageInfo,
  Json,
  Project,
  ProjectCandidate,
  ProjectCreate,
  ProjectUpdate,
  RefEntry,
  ReviewResult,
  ShotAssetPick,
  ShotDetail,
  ShotUpdate,
  Style,
  Take,
  TaskStats,
  Timeline,
  TrackInput,
  TtsResult,
} from './types';

/** Leaves out keys whose value the caller did not give; order is kept. */
function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) sent[k] = v;
  return invoke<T>(cmd, sent);
}

export const projectsApi = {
  projectList: (includeArchived?: boolean) => call<Project[]>('project_list', { includeArchived }),
  projectGet: (id: string) => call<Project>('project_get', { id }),
  projectCoverVideo: (projectId: string) => call<string | null>('project_cover_video', { projectId }),
  projectCreate: (input: ProjectCreate) => call<Project>('project_create', { input }),
  projectUpdate: (id: string, patch: ProjectUpdate) => call<Project>('project_update', { id, patch }),
  projectArchive: (id: string, archived: boolean) => call<null>('project_archive', { id, archived }),
  stylesList: () => call<Style[]>('styles_list'),
  stylesSync: () => call<Style[]>('styles_sync'),
  assetList: (projectId: string, kind?: AssetKind) => call<Asset[]>('asset_list', { projectId, kind }),
  assetGet: (id: string) => call<AssetDetail>('asset_get', { id }),
  assetCreate: (input: AssetCreate) => call<Asset>('asset_create', { input }),
  assetUpdate: (id: string, patch: AssetUpdate) => call<Asset>('asset_update', { id, patch }),
  assetDeleteCheck: (id: string) => call<AssetDeleteCheck>('asset_delete_check', { id }),
  assetDelete: (id: string) => call<null>('asset_delete', { id }),
};

export const appApi = {
  episodeCreate: (projectId: string, title?: string) => call<Episode>('episode_create', { projectId, title }),
  episodeList: (projectId: string) => call<Episode[]>('episode_list', { projectId }),
  episodeGet: (id: string) => call<Episode>('episode_get', { id }),
  episodeUpdate: (id: string, patch: EpisodeUpdate) => call<Episode>('episode_update', { id, patch }),
  episodeDelete: (id: string) => call<null>('episode_delete', { id }),
  shotCreate: (episodeId: string, sceneNo?: number) => call<ShotDetail>('shot_create', { episodeId, sceneNo }),
  shotList: (episodeId: string) => call<ShotDetail[]>('shot_list', { episodeId }),
  shotUpdate: (id: string, patch: ShotUpdate) => call<ShotDetail>('shot_update', { id, patch }),
  shotDelete: (id: string) => call<null>('shot_delete', { id }),
  shotSetAssets: (shotId: string, picks: ShotAssetPick[]) => call<ShotDetail>('shot_set_assets', { shotId, picks }),
  shotComposePrompt: (shotId: string) => call<ComposedPrompt>('shot_compose_prompt', { shotId }),
  shotGenerate: (shotId: string, overridePrompt?: string, firstFrameData?: string) =>
    call<string>('shot_generate', { shotId, overridePrompt, firstFrameData }),
  takeList: (shotId: string) => call<Take[]>('take_list', { shotId }),
  takeSelect: (shotId: string, takeId: string | null) => call<null>('take_select', { shotId, takeId }),
  taskList: (limit?: number, offset?: number) => call<GenTask[]>('task_list', { limit, offset }),
  taskCount: () => call<number>('task_count'),
  taskCancel: (id: string) => call<null>('task_cancel', { id }),
  taskRetry: (id: string) => call<null>('task_retry', { id }),
  taskStats: () => call<TaskStats>('task_stats'),
  settingsGet: () => call<Record<string, string>>('settings_get'),
  settingsSet: (key: string, value: string) => call<null>('settings_set', { key, value }),
  settingsTestConnection: () => call<null>('settings_test_connection'),
  storageRoot: () => call<string>('storage_root'),
  mcpStatus: () => call<Json>('mcp_status'),
  mcpStart: (port?: number) => call<Json>('mcp_start', { port }),
  mcpStop: () => call<Json>('mcp_stop'),
  authRegister: (email: string, password: string, nickname?: string) =>
    call<Json>('auth_register', { email, password, nickname }),
  authLogin: (email: string, password: string) => call<Json>('auth_login', { email, password }),
  authForgot: (email: string) => call<Json>('auth_forgot', { email }),
  authReset: (email: string, code: string, newPassword: string) => call<Json>('auth_reset', { email, code, newPassword }),
  authLogout: () => call<null>('auth_logout'),
  authStatus: () => call<AuthStatus>('auth_status'),
  aiEstimate: (kind: string, params?: EstimateParams) =>
    call<Json>('ai_estimate', {
      kind,
      durationS: params?.duration_s,
      resolution: params?.resolution,
      n: params?.n,
      chars: params?.chars,
      quality: params?.quality,
    }),
  aiUsageSummary: (days?: number) => call<Json>('ai_usage_summary', { days }),
  aiModels: () => call<Json>('ai_models'),
  orderCreateCredits: (credits: number, provider?: string) => call<Json>('order_create_credits', { credits, provider }),
  orderGet: (orderId: string) => call<Json>('order_get', { orderId }),
  orderPay: (orderId: string) => call<Json>('order_pay', { orderId }),
  orderPayMock: (orderId: string) => call<Json>('order_pay_mock', { orderId }),
  ordersList: () => call<Json>('orders_list'),
  assetUploadRefImage: (assetId: string, filePath: string, view?: string) =>
    call<Asset>('asset_upload_ref_image', { assetId, filePath, view }),
  assetAddRefImageData: (assetId: string, dataBase64: string, filename?: string, view?: string) =>
    call<Asset>('asset_add_ref_image_data', { assetId, dataBase64, filename, view }),
  assetRemoveRefImage: (assetId: string, path: string) => call<Asset>('asset_remove_ref_image', { assetId, path }),
  assetSetPrimaryRef: (assetId: string, path: string) => call<Asset>('asset_set_primary_ref', { assetId, path }),
  fetchImageData: (url: string) => call<string>('fetch_image_data', { url }),
  genLibraryList: (projectId: string) => call<GenLibraryItem[]>('gen_library_list', { projectId }),
  readLocalImage: (path: string) => call<string>('read_local_image', { path }),
  assetGenRefImages: (assetId: string, prompt?: string, n?: number) =>
    call<Json>('asset_gen_ref_images', { assetId, prompt, n }),
  assetGenImages: (assetId: string, prompt: string, refUrls?: string[], n?: number, quality?: string) =>
    call<Json>('asset_gen_images', { assetId, prompt, refUrls, n, quality }),
  genTaskResult: (taskId: string) => call<GenTaskResult>('gen_task_result', { taskId }),
  uploadImageCloud: (filePath: string) => call<string>('upload_image_cloud', { filePath }),
  assetGenCandidates: (assetId: string) => call<Json>('asset_gen_candidates', { assetId }),
  assetAddRefFromTake: (assetId: string, takeId: string, view?: string) =>
    call<Asset>('asset_add_ref_from_take', { assetId, takeId, view }),
};

export const editApi = {
  get: (projectId: string) => call<Timeline>('edit_get', { projectId }),
  autoImport: (projectId: string) => call<Timeline>('edit_auto_import', { projectId }),
  genSubtitles: (projectId: string) => call<Timeline>('edit_gen_subtitles', { projectId }),
  genSubtitlesAsr: (projectId: string) => call<Timeline>('edit_gen_subtitles_asr', { projectId }),
  save: (projectId: string, clips: ClipInput[], tracks: TrackInput[]) => call<null>('edit_save', { projectId, clips, tracks }),
  importMedia: (projectId: string, srcPath: string) => call<ImportedMedia>('edit_import_media', { projectId, srcPath }),
  exportVideo: (projectId: string, destPath: string, height: number) =>
    call<null>('edit_export', { projectId, destPath, height }),
};

export const aiApi = {
  aiSuggestProject: (keywords: string, genre?: string) => call<ProjectCandidate[]>('ai_suggest_project', { keywords, genre }),
  assetAiSuggest: (projectId: string, kind: AssetKind, name?: string, hint?: string) =>
    call<AssetSuggestion>('asset_ai_suggest', { projectId, kind, name, hint }),
  episodeAiWriteScript: (episodeId: string, instruction?: string) =>
    call<Json>('episode_ai_write_script', { episodeId, instruction }),
  episodeAiWriteFull: (episodeId: string, instruction?: string) =>
    call<EpisodeDraft>('episode_ai_write_full', { episodeId, instruction }),
  episodeAiPrevRecap: (episodeId: string) => call<string>('episode_ai_prev_recap', { episodeId }),
  episodeAiReview: (episodeId: string) => call<ReviewResult>('episode_ai_review', { episodeId }),
  shotAiReview: (shotId: string) => call<ReviewResult>('shot_ai_review', { shotId }),
  episodeAiRecap: (episodeId: string) => call<Json>('episode_ai_recap', { episodeId }),
  episodeSplitShots: (episodeId: string) => call<ShotDetail[]>('episode_split_shots', { episodeId }),
  shotAiContinue: (episodeId: string) => call<ShotDetail>('shot_ai_continue', { episodeId }),
  exportTakes: (episodeId: string, dir: string) => call<ExportTakesResult>('export_takes', { episodeId, dir }),
};

export const exportApi = {
  saveTakeFile: (filePath: string, destPath: string) => call<null>('save_take_file', { filePath, destPath }),
  exportFcpxml: (episodeId: string, dir: string) => call<Json>('export_fcpxml', { episodeId, dir }),
  exportSrt: (episodeId: string, dir: string) => call<Json>('export_srt', { episodeId, dir }),
  projectExportPackage: (projectId: string, destFile: string) =>
    call<Json>('project_export_package', { projectId, destFile }),
  projectImportPackage: (srcFile: string) => call<Json>('project_import_package', { srcFile }),
  projectPackageInfo: (srcFile: string) => call<PackageInfo>('project_package_info', { srcFile }),
};

export const voiceApi = {
  list: () => call<Json>('voice_list'),
  tts: (projectId: string, text: string, voiceType: string, speedRatio?: number, emotion?: string) =>
    call<TtsResult>('voice_tts', { projectId, text, voiceType, speedRatio, emotion }),
  clone: (name: string, filePath: string) => call<Json>('voice_clone', { name, filePath }),
  cloneStatus: (speakerId: string) => call<Json>('voice_clone_status', { speakerId }),
};

/** The code of a failure of either shape (command error object or shell text). */
export function errorCode(err: unknown): string {
  if (err && typeof err === 'object' && typeof (err as { code?: unknown }).code === 'string') {
    return (err as { code: string }).code;
  }
  if (err instanceof Error) return err.message;
  return String(err);
}

/** True when the failure carries an error code of its own. */
export function hasErrorCode(err: unknown): boolean {
  return !!err && typeof err === 'object' && typeof (err as { code?: unknown }).code === 'string';
}

// ---- media ----------------------------------------------------------------

let rootCache: string | null = null;
let rootPending: Promise<string> | null = null;

/** Absolute path of the media folder, asked once and kept for the page's life. */
export function mediaRoot(): Promise<string> {
  if (rootCache !== null) return Promise.resolve(rootCache);
  if (!rootPending) {
    rootPending = appApi.storageRoot().then(
      (root) => {
        rootCache = String(root);
        rootPending = null;
        return rootCache;
      },
      (err) => {
        // A failure is not kept: the next call asks again.
        rootPending = null;
        throw err;
      },
    );
  }
  return rootPending;
}

/** Test hook: forgets the cached media root. */
export function resetMediaRootForTests(): void {
  rootCache = null;
  rootPending = null;
}

/** True for an IPv4 address in dotted form that the public internet does not route. */
function privateIpv4(host: string): boolean {
  const m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (!m) return false;
  const [a, b] = [Number(m[1]), Number(m[2])];
  return a === 0 || a === 10 || a === 127 || a >= 224 || (a === 100 && b >= 64 && b < 128) || (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b < 32) || (a === 192 && b === 168);
}

/** True for an IPv6 address in brackets that stays on this computer or its network. */
function privateIpv6(host: string): boolean {
  if (!host.startsWith('[')) return false;
  const ip = host.slice(1, -1).toLowerCase();
  const mapped = /^::ffff:(.+)$/.exec(ip);
  if (mapped) {
    const rest = mapped[1];
    if (rest.includes('.')) return privateIpv4(rest);
    const [hi, lo] = rest.split(':').map((h) => parseInt(h, 16));
    return privateIpv4(`${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`);
  }
  return ip === '::' || ip === '::1' || /^f[cd]/.test(ip) || /^fe[89ab]/.test(ip) || ip.startsWith('ff');
}

/**
 * Whether the page may load a take or picture kept as the address `url` (one
 * may have come from a package): https only, and never a host of this computer
 * or of a private network by name or number.
 */
export function remoteMediaAllowed(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  const host = parsed.hostname.toLowerCase();
  if (parsed.protocol !== 'https:' || host === 'localhost' || host.endsWith('.localhost')) return false;
  return !privateIpv4(host) && !privateIpv6(host);
}

/** Loadable address of a stored media path; empty until the root is known, and for an address the page may not load. */
export function mediaSrc(path: string | null | undefined): string {
  if (!path) return '';
  if (path.startsWith('http://') || path.startsWith('https://')) return remoteMediaAllowed(path) ? path : '';
  if (rootCache === null) return '';
  return shellMediaSrc(path);
}

/** The reference-image entries kept as JSON text; unreadable text gives none. */
export function parseRefImages(text: string | null | undefined): RefEntry[] {
  if (!text) return [];
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  const out: RefEntry[] = [];
  for (const e of v) {
    if (!e || typeof e !== 'object') continue;
    const o = e as Record<string, unknown>;
    if (typeof o.path !== 'string') continue;
    out.push({ path: o.path, view: typeof o.view === 'string' ? o.view : null, primary: o.primary === true });
  }
  return out;
}

// ---- pushed events ----------------------------------------------------------

export const TASK_UPDATED = 'task_updated';
export const EXPORT_PROGRESS = 'export_progress';
/** Progress of `project_export_package` / `project_import_package`; payload `PackageProgress`. */
export const PACKAGE_PROGRESS = 'package_progress';

export interface PackageProgress {
  /** The package file being written or read, as the command was given it. */
  path: string;
  /** 0 to 100, never going back. */
  percent: number;
  phase: 'export' | 'import';
}

/** Subscribes to a pushed event; resolves to the unsubscribe function. */
export function subscribe<T>(
  event: typeof TASK_UPDATED | typeof EXPORT_PROGRESS | typeof PACKAGE_PROGRESS,
  handler: (e: ShellEvent<T>) => void,
) {
  return Promise.resolve(listen<T>(event, handler));
}
