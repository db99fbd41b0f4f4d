// Records as the back end writes them (snake_case keys, optional fields as null).

export type AspectRatio = '9:16' | '16:9' | '1:1';

export interface Project {
  id: string;
  title: string;
  title_en: string | null;
  genre: string | null;
  logline: string | null;
  aspect_ratio: AspectRatio;
  style_prompt: string | null;
  negative_prompt: string | null;
  media_root: string | null;
  created_at: number;
  updated_at: number;
  archived: number;
  episode_count: number;
  asset_count: number;
}

export interface ProjectCreate {
  title: string;
  title_en?: string;
  genre?: string;
  logline?: string;
  aspect_ratio?: AspectRatio;
  style_prompt?: string;
  negative_prompt?: string;
}

export type ProjectUpdate = Partial<Omit<ProjectCreate, 'title'>> & { title?: string };

export interface Style {
  id: string;
  name: string;
  prompt: string;
  image_url: string;
}

export type AssetKind = 'character' | 'scene' | 'prop' | 'voice';

export interface Asset {
  id: string;
  project_id: string;
  kind: AssetKind;
  name: string;
  name_en: string | null;
  head_version: number;
  extra: string | null;
  created_at: number;
  updated_at: number;
  desc_prompt: string;
  persona_prompt: string | null;
  ref_images: string;
  variant: string | null;
  ref_count: number;
}

export interface AssetVersion {
  asset_id: string;
  version: number;
  desc_prompt: string;
  persona_prompt: string | null;
  ref_images: string;
  variant: string | null;
  note: string | null;
  created_at: number;
}

export interface AssetDetail extends Asset {
  versions: AssetVersion[];
}

export interface AssetCreate {
  project_id: string;
  kind: AssetKind;
  name: string;
  desc_prompt: string;
  name_en?: string;
  persona_prompt?: string;
  ref_images?: Record<string, unknown>[];
  variant?: string;
  note?: string;
  extra?: Record<string, unknown>;
}

export interface AssetUpdate {
  name?: string;
  name_en?: string;
  extra?: Record<string, unknown>;
  desc_prompt?: string;
  persona_prompt?: string;
  /** The whole reference list, as stored entries; replaces the head's list in a new version. */
  ref_images?: Record<string, unknown>[];
  variant?: string;
  note?: string;
}

export interface AssetDeleteCheck {
  ref_count: number;
  deletable: boolean;
}

export interface AssetSuggestion {
  desc_prompt: string;
  persona_prompt: string;
}

export interface RefEntry {
  path: string;
  view: string | null;
  primary: boolean;
}

export interface Take {
  id: string;
  shot_id: string | null;
  task_id: string;
  file_path: string;
  thumb_path: string | null;
  duration_s: number | null;
  sha256: string | null;
  created_at: number;
}

export interface GenLibraryItem {
  id: string;
  file_path: string;
  thumb_path: string | null;
  created_at: number;
}

export type TaskStatus = 'queued' | 'submitted' | 'polling' | 'succeeded' | 'failed' | 'canceled';

export interface GenTaskResult {
  status: TaskStatus;
  error_code: string | null;
  takes: Take[];
}

export interface GenTask {
  id: string;
  kind: 'video' | 'image';
  target_type: 'shot' | 'asset';
  target_id: string;
  provider: string;
  provider_task_id: string | null;
  status: TaskStatus;
  error_code: string | null;
  error_msg: string | null;
  cost_credits: number | null;
  billing_mode: string;
  created_at: number;
  updated_at: number;
}

export interface TaskStats {
  active: number;
  today_succeeded: number;
  failed: number;
  total: number;
}

export interface AuthStatus {
  logged_in: boolean;
  email: string | null;
  nickname: string | null;
  plan: string | null;
  credits: number;
}

export interface Episode {
  id: string;
  project_id: string;
  no: number;
  title: string | null;
  logline: string | null;
  script: string | null;
  recap: string | null;
  status: string;
  shot_count: number;
}

export interface EpisodeUpdate {
  title?: string;
  logline?: string;
  script?: string;
  recap?: string;
  status?: string;
}

export interface EpisodeDraft {
  title: string;
  logline: string;
  recap: string;
  script: string;
}

export type GenMode = 't2v' | 'i2v_firstframe' | 'multimodal';

export interface ShotAsset {
  shot_id: string;
  asset_id: string;
  asset_version: number;
  variant_key: string | null;
  name: string;
  kind: AssetKind;
}

export interface ShotDetail {
  id: string;
  episode_id: string;
  scene_no: number;
  shot_no: number;
  order_key: string;
  duration_s: number;
  action_prompt: string;
  dialogue: string | null;
  gen_mode: GenMode;
  selected_take_id: string | null;
  assets: ShotAsset[];
  take_count: number;
  last_task_status: TaskStatus | null;
}

export interface ShotUpdate {
  scene_no?: number;
  duration_s?: number;
  action_prompt?: string;
  dialogue?: string;
  gen_mode?: GenMode;
}

export interface ShotAssetPick {
  asset_id: string;
  variant_key?: string;
}

export interface PromptSegment {
  kind: string;
  text: string;
}

export interface PromptRefImage {
  asset_id: string;
  asset_name: string;
  kind: string;
  path: string;
  view: string | null;
}

export interface ComposedPrompt {
  text: string;
  segments: PromptSegment[];
  ref_images: PromptRefImage[];
  ref_limit: number;
  truncated: string[];
}

export interface ProjectCandidate {
  title: string;
  logline: string;
}

export interface ReviewIssue {
  category: string;
  severity: 'high' | 'medium' | 'low';
  title: string;
  detail: string;
  suggestion: string;
}

export interface ReviewResult {
  summary: string;
  issues: ReviewIssue[];
  revised: string;
}

/** The project a package file holds, and whether a project with its id is here already. */
export interface PackageInfo {
  exists: boolean;
  project_id: string;
  title: string;
}

export interface ExportTakesResult {
  exported: number;
  skipped: number;
}

export interface TtsResult {
  path: string;
  chars: number;
  credits: number | null;
}

/** Parameters of a cost estimate; they travel as camelCase argument keys. */
export interface EstimateParams {
  duration_s?: number;
  resolution?: string;
  n?: number;
  chars?: number;
  quality?: string;
}

// Timeline records are owned by the editor; the client passes them through.
export type Timeline = Record<string, unknown>;
export type ClipInput = Record<string, unknown>;
export type TrackInput = Record<string, unknown>;
export type ImportedMedia = Record<string, unknown>;
export type Json = unknown;
