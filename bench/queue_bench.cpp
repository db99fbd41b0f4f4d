// The generation queue under load: 1,000 tasks at concurrency 1,000 against
// one task alone, each through the whole job (submit, polls with their real
// waits, download, store) against the stand-in cloud; about a minute. SCALE
// runs the waits that many times faster (a harsher figure: the fixed costs
// weigh more against shorter waits).
//
//   queue_bench [TASKS] [SCALE]
//
// Prints both times, the threads the runtime used and the ratio (goal: at most 1.5).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/setup.hpp"
#include "db/rows.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"
#include "queue/task_queue.hpp"
#include "services/settings.hpp"

namespace {

using namespace vistora;
using steady = std::chrono::steady_clock;

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Real time, with every wait shortened by `scale`.
class FastClock final : public Clock {
 public:
  explicit FastClock(double scale) : scale_(scale) {}
  int64_t now_ms() override { return system_clock()->now_ms(); }
  void sleep_for(std::chrono::milliseconds d) override { system_clock()->sleep_for(shorter(d)); }
  void call_after(std::chrono::milliseconds d, std::function<void()> fn) override {
    system_clock()->call_after(shorter(d), std::move(fn));
  }

 private:
  std::chrono::milliseconds shorter(std::chrono::milliseconds d) const {
    return std::chrono::milliseconds(static_cast<int64_t>(d.count() / scale_));
  }
  double scale_;
};

std::shared_ptr<App> start(const std::filesystem::path& dir, const std::shared_ptr<Clock>& clock,
                           const std::shared_ptr<TokenStore>& tokens) {
  auto app = setup({.data_dir = dir, .events = std::make_shared<NoEvents>(), .clock = clock, .tokens = tokens});
  if (!app.ok()) {
    std::fprintf(stderr, "setup failed: %s\n", app.error().c_str());
    std::exit(1);
  }
  return *app;
}

void exec(App& app, const std::string& sql) {
  auto conn = app.state.pool->acquire();
  if (!conn.ok() || !(*conn)->exec(sql).ok()) {
    std::fprintf(stderr, "statement failed: %s\n", sql.c_str());
    std::exit(1);
  }
}

struct Run {
  double seconds;
  size_t threads;
};

// `tasks` video tasks of one shot, all queued before the clock starts, run at
// concurrency `tasks`.
Run run_tasks(fakecloud::FakeCloud& cloud, int tasks, double scale) {
  char tmpl[] = "/tmp/queue-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  auto clock = std::make_shared<FastClock>(scale);
  auto tokens = std::make_shared<MemoryTokenStore>();
  auto pair = cloud.service().sign_in("bench@example.com");
  cloud.service().grant_credits("bench@example.com", 10 * tasks);
  (void)tokens->save({pair.access, pair.refresh});
  {
    auto app = start(dir, clock, tokens);
    (void)setting_set(*app->state.pool, "server_base_url", cloud.base_url());
    (void)setting_set(*app->state.pool, "concurrency", std::to_string(tasks));
    exec(*app, "INSERT INTO project(id, title, media_root, created_at, updated_at) VALUES ('p','P','p',0,0)");
    exec(*app, "INSERT INTO episode(id, project_id, no, title) VALUES ('e','p',1,'E')");
    exec(*app, "INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key) VALUES ('s','e',1,1,'000001')");
    std::string request = R"({"prompt":"rain","duration_s":5,"ratio":"9:16","n":1,"quality":"standard",)"
                          R"("project_id":"p","episode_id":"e","shot_id":"s"})";
    for (int i = 0; i < tasks; ++i)
      exec(*app, "INSERT INTO gen_task(id, kind, target_type, target_id, request, created_at, updated_at) "
                 "VALUES ('t" + std::to_string(i) + "','video','shot','s','" + request + "',0,0)");
    on_exit(app.get());
  }
  auto began = steady::now();
  auto app = start(dir, clock, tokens);  // resumes the queued tasks at once
  size_t threads = 0;
  while (!app->queue->wait_idle(std::chrono::milliseconds(50)))
    threads = std::max(threads, app->runtime->thread_count());
  double seconds = std::chrono::duration<double>(steady::now() - began).count();
  auto conn = app->state.pool->acquire();
  auto done = query_int(**conn, "SELECT COUNT(*) FROM gen_task WHERE status='succeeded'");
  if (!done.ok() || *done != tasks) {
    std::fprintf(stderr, "only %lld of %d tasks succeeded\n", done.ok() ? static_cast<long long>(*done) : -1LL, tasks);
    auto why = (*conn)->query("SELECT error_code || ': ' || error_msg || ' (' || COUNT(*) || ')' FROM gen_task "
                              "WHERE status <> 'succeeded' GROUP BY error_code, error_msg");
    while (why.ok() && why->step().value_or(false)) std::fprintf(stderr, "  %s\n", why->text(0).c_str());
    std::exit(1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return {seconds, threads};
}

}  // namespace

int main(int argc, char** argv) {
  int tasks = argc > 1 ? std::atoi(argv[1]) : 1000;
  double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  fakecloud::FakeCloud cloud;
  cloud.service().prepare_media();
  Run one = run_tasks(cloud, 1, scale);
  Run many = run_tasks(cloud, tasks, scale);
  std::printf("one task: %.2f s\n%d tasks at concurrency %d: %.2f s, at most %zu runtime threads\n", one.seconds,
              tasks, tasks, many.seconds, many.threads);
  std::printf("ratio: %.2f (goal: at most 1.5)\n", many.seconds / one.seconds);
  return 0;
}
