CREATE TABLE project (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  title_en TEXT,
  genre TEXT,
  logline TEXT,
  aspect_ratio TEXT NOT NULL DEFAULT '9:16',
  style_prompt TEXT NOT NULL DEFAULT '',
  negative_prompt TEXT NOT NULL DEFAULT '',
  media_root TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE asset (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES project(id),
  kind TEXT NOT NULL CHECK (kind IN ('character','scene','prop','voice')),
  name TEXT NOT NULL,
  name_en TEXT,
  head_version INTEGER NOT NULL DEFAULT 1,
  extra TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_asset_project ON asset(project_id, kind);

CREATE TABLE asset_version (
  asset_id TEXT NOT NULL REFERENCES asset(id),
  version INTEGER NOT NULL,
  desc_prompt TEXT NOT NULL,
  persona_prompt TEXT,
  ref_images TEXT NOT NULL DEFAULT '[]',
  variant TEXT,
  note TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (asset_id, version)
);

CREATE TABLE episode (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES project(id),
  no INTEGER NOT NULL,
  title TEXT,
  logline TEXT,
  script TEXT,
  recap TEXT,
  status TEXT NOT NULL DEFAULT 'planning',
  UNIQUE (project_id, no)
);

CREATE TABLE shot (
  id TEXT PRIMARY KEY,
  episode_id TEXT NOT NULL REFERENCES episode(id),
  scene_no INTEGER NOT NULL,
  shot_no INTEGER NOT NULL,
  order_key TEXT NOT NULL,
  duration_s INTEGER NOT NULL DEFAULT 10,
  action_prompt TEXT NOT NULL DEFAULT '',
  dialogue TEXT,
  gen_mode TEXT NOT NULL DEFAULT 'multimodal',
  selected_take_id TEXT
);
CREATE INDEX idx_shot_episode ON shot(episode_id, order_key);

CREATE TABLE shot_asset (
  shot_id TEXT NOT NULL REFERENCES shot(id),
  asset_id TEXT NOT NULL,
  asset_version INTEGER NOT NULL,
  variant_key TEXT,
  PRIMARY KEY (shot_id, asset_id)
);

CREATE TABLE gen_task (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  provider TEXT NOT NULL DEFAULT 'jimeng',
  request TEXT NOT NULL,
  provider_task_id TEXT,
  status TEXT NOT NULL DEFAULT 'queued',
  error_code TEXT,
  error_msg TEXT,
  cost_credits INTEGER,
  billing_mode TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_task_status ON gen_task(status);

CREATE TABLE take (
  id TEXT PRIMARY KEY,
  shot_id TEXT REFERENCES shot(id),
  task_id TEXT NOT NULL REFERENCES gen_task(id),
  file_path TEXT NOT NULL,
  thumb_path TEXT,
  duration_s REAL,
  sha256 TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_take_shot ON take(shot_id);
