-- Lookups made once per row: a shot's last task, the takes showing a thumbnail,
-- the shots picking an asset, and the takes of a task (which the foreign key
-- check reads whenever a task row is replaced).
CREATE INDEX idx_task_target ON gen_task(target_id, created_at);
CREATE INDEX idx_take_thumb ON take(thumb_path);
CREATE INDEX idx_take_task ON take(task_id);
CREATE INDEX idx_shot_asset_asset ON shot_asset(asset_id);
