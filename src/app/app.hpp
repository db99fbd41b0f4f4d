#pragma once
// The running application as commands see it: the shared states that setup
// registers and the handles through which work reaches the outside.
#include <filesystem>
#include <memory>

#include "app/app_state.hpp"
#include "app/data_folder_lock.hpp"
#include "app/events.hpp"
#include "app/runtime.hpp"
#include "core/clock.hpp"
#include "platform/token_store.hpp"
#include "services/mcp_state.hpp"
#include "services/media_tool.hpp"

namespace vistora {

class TaskQueue;

struct App {
  // Held for the app's whole life; declared first, so it is let go last.
  std::unique_ptr<DataFolderLock> folder_lock;
  AppState state;
  std::shared_ptr<TaskQueue> queue;
  std::shared_ptr<McpState> mcp;
  std::shared_ptr<const MediaTool> media_tool;  // ffmpeg
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<TokenStore> tokens;  // the cloud session
  std::filesystem::path data_dir;  // the application-data folder
};

}  // namespace vistora
