#pragma once
// Start-up: the application-data folder, the database, the media folder, the
// settings read once per process and the shared states commands receive.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "core/result.hpp"

namespace vistora {

struct SetupOptions {
  std::optional<std::filesystem::path> data_dir;  // default: app_data_dir()
  std::shared_ptr<EventSink> events;              // required
  std::shared_ptr<Runtime> runtime;               // default: a new one
  std::shared_ptr<Clock> clock;                   // default: the system clock
  std::shared_ptr<TokenStore> tokens;             // default: the system's credential store, remembered
  // Whether this process works on generation tasks: resumes those left active
  // and runs what commands enqueue. Without it enqueued tasks stay 'queued' for
  // the next process that runs the queue.
  bool run_queue = true;
};

// Takes the data folder for this process, prepares the local data and the
// shared states, and starts the resume of generation tasks left active. Fails
// with the failing step's text, kDataFolderInUse when another process owns the
// folder (nothing is opened or changed then); the caller ends the process.
Expected<std::shared_ptr<App>, std::string> setup(SetupOptions opts);

// The job-slot count from the `concurrency` setting's text: an optional "+" and
// decimal digits fitting 64 bits; anything else counts as 1.
uint64_t parse_concurrency(std::string_view text);

// The exit handler: stops the generation queue at a safe point (no job is left
// between its submission and the storing of its job id), stops the
// project-access server if one runs, and gives work still running on the
// runtime (usage events on their way) a bounded moment. Safe to call more than
// once, and with nullptr (before setup).
void on_exit(App* app);

}  // namespace vistora
