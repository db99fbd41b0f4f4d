#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cloud/http_transfer.hpp"
#include "cloud/utf8.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "platform/side_program.hpp"
#include "platform/spawn.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

constexpr int kProbeAttempts = 20;
constexpr std::chrono::milliseconds kProbeTimeout{500};
constexpr std::chrono::milliseconds kProbePause{200};

Json mcp_status_json(bool running, uint16_t port) {
  return {{"host", "127.0.0.1"},
          {"port", port},
          {"running", running},
          {"url", "http://127.0.0.1:" + std::to_string(port)}};
}

AppError not_ready(uint16_t port) {
  return app_err(code::MCP, "MCP 服务未就绪(端口 " + std::to_string(port) + " 可能被占用)");
}

// True when something already accepts connections on the loopback port: a
// health answer from it would be taken for our own server's.
bool loopback_port_taken(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return taken;
}

bool health_ok(uint16_t port) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  HttpCall probe;
  probe.method = "GET";
  probe.url = url;
  probe.timeout = kProbeTimeout;
  probe.direct = true;  // a proxy from the environment must not answer for our own child
  HttpOutcome outcome = http_perform(probe);
  return !outcome.transport_error && outcome.status >= 200 && outcome.status <= 299;
}

Result<std::filesystem::path> server_program(McpState& mcp) {
  if (auto chosen = mcp.program()) return *chosen;
  auto found = find_side_program("vistora-mcp", side_program_folders());
  if (!found.ok()) return app_err(code::MCP, "vistora-mcp sidecar 未就绪: " + found.error());
  return *found;
}

Result<Json> mcp_status(App& app) {
  bool running = app.mcp->is_running();
  return mcp_status_json(running, app.mcp->port());
}

Result<Json> mcp_stop(App& app) {
  app.mcp->stop_child();
  return mcp_status_json(false, MCP_DEFAULT_PORT);
}

// Starts the server with the signed-in user's token, keeps it in the slot and
// answers once it reports healthy; a server already running is answered as it is.
Result<Json> mcp_start(App& app, const std::optional<Port>& requested) {
  McpState& mcp = *app.mcp;
  auto tokens = app.tokens->load();
  if (!tokens) return app_err(code::NOT_LOGGED_IN, "请先登录后再开启 MCP 服务");
  std::string base_url = setting_get_or(*app.state.pool, "server_base_url", VISTORA_DEFAULT_SERVER);
  uint16_t port = requested ? requested->value : MCP_DEFAULT_PORT;

  auto starting = mcp.lock_start();
  if (mcp.is_running()) return mcp_status_json(true, mcp.port());

  std::filesystem::path data_dir = app.data_dir;
  if (data_dir.empty()) data_dir = TRY(app_data_dir());
  std::filesystem::path workdir = std::filesystem::absolute(data_dir / "mcp-projects");
  std::error_code ec;
  std::filesystem::create_directories(workdir, ec);  // the server copes without it

  std::filesystem::path program = TRY(server_program(mcp));
  if (loopback_port_taken(port)) return not_ready(port);

  // The token travels only in the environment: arguments are visible to every user.
  auto child = ChildProcess::spawn({.program = program,
                                    .args = {"--http", "--port", std::to_string(port)},
                                    .env = {{"VISTORA_TOKEN", tokens->access},
                                            {"VISTORA_BASE_URL", base_url},
                                            {"VISTORA_WORKDIR", repair_utf8(workdir.string())}},
                                    .on_output = nullptr});
  if (!child.ok()) return app_err(code::MCP, "MCP 启动失败: " + child.error());
  std::shared_ptr<ChildProcess> process = *child;

  uint64_t generation = mcp.store(port, [process] { process->kill(); }, process->pid());
  process->when_done([state = std::weak_ptr<McpState>(app.mcp), generation](const ChildExit&) {
    if (auto s = state.lock()) s->clear_if(generation);
  });

  // A child that has ended cannot become ready; there is no point asking further.
  bool ready = false;
  for (int attempt = 0; attempt < kProbeAttempts && !ready && !process->ended(); ++attempt) {
    ready = health_ok(port);
    if (!ready) app.clock->sleep_for(kProbePause);
  }
  // The answer must have come from our own child, still alive and still ours.
  auto held = mcp.current();
  bool ours = held && held->generation == generation && !process->ended();
  if (ready && ours) return mcp_status_json(true, port);
  mcp.clear_if(generation);
  process->kill();
  return not_ready(port);
}

}  // namespace

void register_mcp_commands(CommandTable& table) {
  table.add("mcp_status", mcp_status);
  table.add("mcp_start", {"port"}, mcp_start);
  table.add("mcp_stop", mcp_stop);
}

}  // namespace vistora
