#pragma once
// What every bench needs: a started application in a throw-away data folder,
// and the median time of repeated runs.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"

namespace vistora::bench {

class SilentEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// A folder under the temporary folder, removed with its content at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistora-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An application on its own data folder, with every command.
struct BenchApp {
  std::shared_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;

  static BenchApp start(const std::filesystem::path& data_dir, std::shared_ptr<TokenStore> tokens) {
    auto started = setup({.data_dir = data_dir, .events = std::make_shared<SilentEvents>(), .tokens = tokens});
    if (!started.ok()) {
      std::fprintf(stderr, "setup failed: %s\n", started.error().c_str());
      std::exit(1);
    }
    BenchApp out{*started, nullptr};
    out.dispatcher = std::make_unique<Dispatcher>(out.app, all_commands());
    return out;
  }

  // The value of a command that must succeed; the bench stops otherwise.
  Json call(std::string_view name, const Json& args = Json::object()) const {
    Reply r = dispatcher->call(name, args);
    if (r.kind != Reply::Kind::Value) {
      std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(name.size()), name.data(), r.value.dump().c_str());
      std::exit(1);
    }
    return std::move(r.value);
  }
};

// Medians in seconds, and the median of the rounds' ratios measured / baseline.
struct Timings {
  double measured = 0, baseline = 0, ratio = 0;
};

// Times `measured` against `baseline` in `rounds` alternating rounds, after one
// untimed run of each, so a machine busy with other work weighs on both alike.
inline Timings time_rounds(int rounds, const std::function<void()>& measured, const std::function<void()>& baseline) {
  auto seconds = [](const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  measured();
  baseline();
  std::vector<double> a, b, ratios;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(seconds(measured));
    b.push_back(seconds(baseline));
    ratios.push_back(a.back() / b.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(a), median(b), median(ratios)};
}

// `time_rounds`, printing both median timings and the ratio.
inline Timings measure(const char* what, int rounds, const char* measured_name, const std::function<void()>& measured,
                       const char* baseline_name, const std::function<void()>& baseline) {
  Timings t = time_rounds(rounds, measured, baseline);
  std::printf("%s: %s %.3f ms, %s %.3f ms, ratio %.2f\n", what, measured_name, t.measured * 1e3, baseline_name,
              t.baseline * 1e3, t.ratio);
  return t;
}

// `time_rounds`, printing both median timings and the ratio with the goal it
// is held to; answers whether the goal was met.
inline bool compare(const char* what, int rounds, const char* measured_name, const std::function<void()>& measured,
                    const char* baseline_name, const std::function<void()>& baseline, double goal) {
  Timings t = time_rounds(rounds, measured, baseline);
  std::printf("%s: %s %.3f ms, %s %.3f ms, ratio %.2f (goal <= %.2f) %s\n", what, measured_name, t.measured * 1e3,
              baseline_name, t.baseline * 1e3, t.ratio, goal, t.ratio <= goal ? "met" : "NOT MET");
  return t.ratio <= goal;
}

}  // namespace vistora::bench
