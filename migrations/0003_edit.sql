CREATE TABLE edit_clip (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  order_key TEXT NOT NULL,
  take_id TEXT NOT NULL,
  in_s REAL NOT NULL DEFAULT 0,
  out_s REAL,
  transition TEXT NOT NULL DEFAULT 'none',
  transition_dur REAL NOT NULL DEFAULT 0.5,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_edit_clip_proj ON edit_clip(project_id, order_key);
