#include "app/setup.hpp"

#include <csignal>

#include "core/file_writes.hpp"
#include "core/paths.hpp"
#include "db/migration.hpp"
#include "queue/generation_job.hpp"
#include "queue/task_queue.hpp"
#include "services/package_staging.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {
// How long an exit waits for jobs to reach a safe point (a job inside its
// submission is always waited out) and then for background sends.
constexpr std::chrono::milliseconds kJobStopGrace{2'000};
constexpr std::chrono::milliseconds kBackgroundSendGrace{2'000};
}  // namespace

uint64_t parse_concurrency(std::string_view text) { return parse_plain_count(text).value_or(1); }

Expected<std::shared_ptr<App>, std::string> setup(SetupOptions opts) {
  namespace fs = std::filesystem;
  // A write past the file-size limit fails with "File too large", named like
  // any failed write, rather than ending the whole process with the limit's
  // signal. Children start with every signal at its default (see spawn).
  std::signal(SIGXFSZ, SIG_IGN);
  fs::path data_dir;
  if (opts.data_dir) {
    data_dir = *opts.data_dir;
  } else {
    auto resolved = app_data_dir();
    if (!resolved.ok()) return unexpected(resolved.error().detail);
    data_dir = *resolved;
  }
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return unexpected(data_dir.string() + ": " + ec.message());
  // Before the database is touched: one process migrates it and runs its queue.
  auto lock = DataFolderLock::take(data_dir);
  if (!lock.ok()) return unexpected(lock.error());

  auto pool = db_open((data_dir / "vistora.db").string());
  if (!pool.ok()) return unexpected(pool.error().detail);

  fs::path media_dir = data_dir / "media";
  fs::create_directories(media_dir, ec);  // a failure surfaces later, in the media operations

  auto app = std::make_shared<App>();
  app->folder_lock = std::move(*lock);
  app->data_dir = fs::absolute(data_dir);
  // Nothing else writes yet, and no other process can: what is there was left
  // by a killed one. An import whose rows went in gets its files first.
  const FileWrites writes(fs::absolute(data_dir));
  finish_noted_imports(*pool, writes.notes_dir(), fs::absolute(media_dir));
  writes.remove_leftovers(media_dir);
  app->state = AppState{*pool, fs::absolute(media_dir)};
  app->events = std::move(opts.events);
  app->runtime = opts.runtime ? std::move(opts.runtime) : std::make_shared<Runtime>();
  app->clock = opts.clock ? std::move(opts.clock) : system_clock();
  app->tokens = opts.tokens ? std::move(opts.tokens) : remembered_token_store(system_token_store());

  uint64_t n = parse_concurrency(setting_get_or(**pool, "concurrency", "1"));
  app->queue = std::make_shared<TaskQueue>(app->runtime, app->state, app->events, app->clock, n);
  app->mcp = std::make_shared<McpState>();
  app->media_tool = std::make_shared<MediaTool>();
  if (opts.run_queue) {
    app->queue->set_job([queue = app->queue.get(), tokens = app->tokens](const std::string& task_id) {
      return task_queue_process(*queue, tokens, task_id);
    });
    // Before any command is served, so a task is never handed to two runners.
    app->queue->resume();
  }
  return app;
}

void on_exit(App* app) {
  if (!app) return;
  if (app->queue) app->queue->stop(kJobStopGrace);
  if (app->mcp) app->mcp->stop_child();
  if (app->runtime) app->runtime->wait_idle_for(kBackgroundSendGrace);
}

}  // namespace vistora
