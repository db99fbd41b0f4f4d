/*
 * Drives mcp_start, mcp_status and mcp_stop against a real server process and checks that the
 * app's replies agree with what the system shows. The fixture saves tokens and points the app at
 * the server binary; a typical test then picks a port, starts the server through the command and
 * compares the reply with /proc and with an HTTP request to /health. Some tests set an environment
 * variable before the start to make the server late, unhealthy or short-lived. The end of a
 * process is noticed with a delay, so checks that one has gone poll for it, and teardown stops
 * whatever child is left.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "app/setup.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "queue/manual_clock.hpp"
#include "support/app_fixture.hpp"
#include "support/scoped_env.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

// A loopback port that was free a moment ago.
uint16_t free_port() {
  // The port in `addr` stays 0, so bind lets the kernel pick an unused one; getsockname reads it
  // back, and the close frees it for the server.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname reads this as the size of the buffer before writing the real length back, so it
  // has to be set first.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server processes that are children of this test process, zombies included.
int server_children() {
  int n = 0;
  std::error_code ec;
  // With an error code, a /proc that cannot be opened gives an empty loop and a count of 0 rather
  // than an exception.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // Entries that are no process, or whose process has just ended, give an empty string here and
    // are skipped below.
    std::string stat = slurp(entry.path() / "stat");
    // The command name stands in parentheses and may hold spaces or parentheses itself, so the
    // fields are read from the last one on. "42 (vistora-mcp) S 17 ..." leaves "S 17 ...", that is
    // state S and parent 17.
    auto close_paren = stat.rfind(')');
    if (stat.find("(vistora-mcp)") == std::string::npos || close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    // A zombie keeps its stat entry until its parent waits for it, so the count falls only once
    // the child has been reaped, not when it is merely killed.
    if (ppid == getpid()) ++n;
  }
  return n;
}

// Tests the condition before the deadline, so one that already holds returns at once without a
// sleep, and it is tried at least once whatever the limit.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Json status(bool running, int port) {
  return {{"host", "127.0.0.1"},
          {"port", port},
          {"running", running},
          {"url", "http://127.0.0.1:" + std::to_string(port)}};
}

class McpCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(tokens->save({"at-secret-1", "rt-secret-1"}).ok());
    app->mcp->set_program(VISTORA_MCP_BIN);
  }
  void TearDown() override {
    // Runs after a failed test too; the wait keeps a dying server from being counted by
    // server_children() in the next test of this process.
    app->mcp->stop_child();
    EXPECT_TRUE(eventually([] { return server_children() == 0; }));
  }
  // Hands back the reply's value for success and failure alike, so a test compares it with
  // status() or with an error object.
  Json start(uint16_t port) { return call("mcp_start", {{"port", port}}).value; }
  int health(uint16_t port, const std::string& host = "127.0.0.1") {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    httplib::Headers headers = {{"Host", host}};
    auto res = client.Get("/health", headers);
    return res ? res->status : 0;
  }
};

TEST_F(McpCommands, NothingRunningReportsTheDefaultPort) {
  // Comparing the dumped text is stricter than comparing values, as it also pins how the reply is
  // written out.
  EXPECT_EQ(ok("mcp_status").dump(), status(false, 52333).dump());
  EXPECT_EQ(ok("mcp_stop").dump(), status(false, 52333).dump());
}

TEST_F(McpCommands, StartWithoutTokensFailsBeforeAnythingElse) {
  tokens->clear();
  Json expected = {{"code", "E_NOT_LOGGED_IN"}, {"detail", "请先登录后再开启 MCP 服务"}};
  EXPECT_EQ(fails("mcp_start"), expected);
  // Records port 6000 as running without any process. The login error must still win over the
  // answer "already running on 6000".
  app->mcp->store(6000, [] {});
  EXPECT_EQ(fails("mcp_start", {{"port", 6001}}), expected);
  EXPECT_EQ(server_children(), 0);
}

TEST_F(McpCommands, RunningServerIsAnsweredNotMoved) {
  app->mcp->store(52333, [] {});
  EXPECT_EQ(ok("mcp_start", {{"port", 6000}}), status(true, 52333));
  EXPECT_EQ(server_children(), 0);
}

TEST_F(McpCommands, StartsTheServerWithTheTokenOnlyInItsEnvironment) {
  uint16_t port = free_port();
  EXPECT_EQ(start(port), status(true, port));
  EXPECT_EQ(ok("mcp_status"), status(true, port));
  // The three requests reach the same address and differ only in their Host header, so the 403 can
  // come only from a check of that header.
  EXPECT_EQ(health(port), 200);
  EXPECT_EQ(health(port, "localhost:" + std::to_string(port)), 200);
  EXPECT_EQ(health(port, "evil.example:" + std::to_string(port)), 403);  // a rebinding page

  auto server = app->mcp->current();
  ASSERT_TRUE(server && server->pid > 0);
  fs::path proc = "/proc/" + std::to_string(server->pid);
  std::string cmdline = slurp(proc / "cmdline");
  // Arguments in cmdline are separated by NUL bytes. The explicit length 14 keeps them in the
  // string, where a plain literal would end at the first one.
  EXPECT_NE(cmdline.find(std::string("--http\0--port\0", 14) + std::to_string(port)), std::string::npos);
  EXPECT_EQ(cmdline.find("secret"), std::string::npos);
  std::string environ = slurp(proc / "environ");
  fs::path workdir = app->data_dir / "mcp-projects";
  // The closing NUL is part of the search, so the value must end there: 25 characters and the NUL
  // make 26. In the same way the 18 below prove a variable that is set but empty.
  EXPECT_NE(environ.find(std::string("VISTORA_TOKEN=at-secret-1\0", 26)), std::string::npos);
  EXPECT_NE(environ.find("VISTORA_WORKDIR=" + workdir.string() + '\0'), std::string::npos);
  EXPECT_NE(environ.find(std::string("VISTORA_BASE_URL=\0", 18)), std::string::npos);
  EXPECT_EQ(environ.find("rt-secret-1"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(workdir));

  EXPECT_EQ(ok("mcp_stop"), status(false, 52333));
  EXPECT_TRUE(eventually([] { return server_children() == 0; }));
  EXPECT_EQ(ok("mcp_status"), status(false, 52333));
}

TEST_F(McpCommands, SecondStartAnswersTheRunningPort) {
  uint16_t port = free_port();
  ASSERT_EQ(start(port), status(true, port));
  uint64_t generation = app->mcp->current()->generation;
  EXPECT_EQ(start(free_port()), status(true, port));
  // An unchanged generation shows that the first server was kept, not replaced by a new one on the
  // same port.
  EXPECT_EQ(app->mcp->current()->generation, generation);
  EXPECT_EQ(server_children(), 1);
}

TEST_F(McpCommands, OverlappingStartsStartOneServer) {
  // A late server keeps the first start busy for longer, which widens the time in which the second
  // one overlaps it.
  ScopedEnv late("VISTORA_MCP_TEST_HEALTH", "ready-after=2");
  uint16_t a = free_port(), b = free_port();
  auto first = std::async(std::launch::async, [&] { return start(a); });
  auto second = std::async(std::launch::async, [&] { return start(b); });
  Json one = first.get(), two = second.get();
  // Either start may win, so the replies are compared with each other and not with a fixed port.
  EXPECT_EQ(one, two);
  EXPECT_EQ(one["running"], true);
  EXPECT_EQ(server_children(), 1);
}

// The pauses between probes go through the app's clock, so the test counts
// them instead of sitting through them.
class McpProbes : public McpCommands {
 protected:
  std::shared_ptr<Clock> app_clock() override { return clock; }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(McpProbes, ServerNeverHealthyIsKilledAfterTwentyProbes) {
  ScopedEnv never("VISTORA_MCP_TEST_HEALTH", "404");
  uint16_t port = free_port();
  Json e = start(port);
  // Pins both the number and the length of the pauses: 20 times 200 ms, four seconds on a real
  // clock.
  EXPECT_EQ(clock->waits(), std::vector<std::chrono::milliseconds>(20, std::chrono::milliseconds(200)));
  EXPECT_EQ(e, Json({{"code", "E_MCP"}, {"detail", "MCP 服务未就绪(端口 " + std::to_string(port) + " 可能被占用)"}}));
  EXPECT_FALSE(app->mcp->is_running());
  EXPECT_TRUE(eventually([] { return server_children() == 0; }));
}

TEST_F(McpCommands, ServerReadyOnTheThirdProbeRuns) {
  ScopedEnv late("VISTORA_MCP_TEST_HEALTH", "ready-after=2");
  uint16_t port = free_port();
  EXPECT_EQ(start(port), status(true, port));
  EXPECT_EQ(server_children(), 1);
}

TEST_F(McpCommands, ServerEndingByItselfIsNoLongerRunning) {
  ScopedEnv ends("VISTORA_MCP_TEST_HEALTH", "exit-after-ready");
  uint16_t port = free_port();
  ASSERT_EQ(start(port), status(true, port));
  health(port);  // the stand-in ends at its next request
  EXPECT_TRUE(eventually([&] { return !ok("mcp_status")["running"].get<bool>(); }));
  EXPECT_EQ(ok("mcp_status"), status(false, 52333));
}

TEST_F(McpCommands, OldServersEndDoesNotClearANewerOne) {
  uint16_t a = free_port();
  ASSERT_EQ(start(a), status(true, a));
  // The app may notice the first server's end only after the second has started. Clearing the
  // state without checking which one ended would lose the second, so the test waits for that end
  // before it asks for the status.
  ok("mcp_stop");
  uint16_t b = free_port();
  ASSERT_EQ(start(b), status(true, b));
  EXPECT_TRUE(eventually([] { return server_children() == 1; }));  // the first one is gone
  EXPECT_EQ(ok("mcp_status"), status(true, b));
}

TEST_F(McpCommands, PortHeldByAnotherProgramIsNotTakenForOurs) {
  fakecloud::FakeCloud other;
  // More replies than the twenty probes can use up, so the foreign program looks healthy
  // throughout. A 200 from the port alone must not count as our server.
  for (int i = 0; i < 25; ++i) other.script("GET", "/health", fakecloud::Reply::json(200, {{"ok", true}}));
  uint16_t port = static_cast<uint16_t>(other.port());
  Json e = start(port);
  EXPECT_EQ(e["code"], "E_MCP");
  EXPECT_EQ(e["detail"], "MCP 服务未就绪(端口 " + std::to_string(port) + " 可能被占用)");
  EXPECT_EQ(ok("mcp_status"), status(false, 52333));
  EXPECT_TRUE(eventually([] { return server_children() == 0; }));
}

TEST_F(McpCommands, MissingProgramFailsToStart) {
  app->mcp->set_program(dir.path() / "no-such-program");
  Json e = start(free_port());
  EXPECT_EQ(e["code"], "E_MCP");
  EXPECT_TRUE(e["detail"].get<std::string>().starts_with("MCP 启动失败: ")) << e;
  EXPECT_FALSE(app->mcp->is_running());
}

TEST_F(McpCommands, ExitOfTheAppKillsTheServer) {
  uint16_t port = free_port();
  ASSERT_EQ(start(port), status(true, port));
  on_exit(app.get());
  EXPECT_FALSE(app->mcp->is_running());
  EXPECT_TRUE(eventually([] { return server_children() == 0; }));
  // 0 means that nothing answers on the port any more.
  EXPECT_EQ(health(port), 0);
}

TEST_F(McpCommands, LogoutStopsTheServer) {
  uint16_t port = free_port();
  ASSERT_EQ(start(port), status(true, port));
  ok("auth_logout");
  EXPECT_FALSE(app->mcp->is_running());
  EXPECT_TRUE(eventually([] { return server_children() == 0; }));
}

}  // namespace
}  // namespace vistora
