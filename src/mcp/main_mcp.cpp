// vistora-mcp: the project-access server that the workbench starts beside
// itself. This build serves only what the workbench relies on: a health answer
// on the loopback address, for requests addressed to this computer by name.
//
//   vistora-mcp --http --port N
//   environment: VISTORA_TOKEN (required), VISTORA_BASE_URL, VISTORA_WORKDIR
#include <httplib.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_transfer.hpp"

namespace {

struct Options {
  uint16_t port = 0;
};

std::optional<Options> parse_args(int argc, char** argv) {
  Options opts;
  bool http = false, have_port = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--http") {
      http = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view text = argv[++i];
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
      opts.port = static_cast<uint16_t>(value);
      have_port = true;
    } else {
      return std::nullopt;
    }
  }
  if (!http || !have_port) return std::nullopt;
  return opts;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The host part of a Host header: "127.0.0.1:8080" → "127.0.0.1", "[::1]:80" → "[::1]".
std::string_view host_of(std::string_view header) {
  if (header.starts_with('[')) {
    auto close = header.find(']');
    return close == std::string_view::npos ? header : header.substr(0, close + 1);
  }
  auto colon = header.find(':');
  return colon == std::string_view::npos ? header : header.substr(0, colon);
}

// A web page elsewhere can make a browser send requests here; its Host header
// names that page's host (DNS rebinding), so only loopback names are served.
bool addressed_to_this_computer(const httplib::Request& req) {
  if (!req.has_header("Host")) return false;
  return vistora::is_loopback_host(host_of(req.get_header_value("Host")));
}

// How /health behaves. The workbench's tests choose another behaviour through
// VISTORA_MCP_TEST_HEALTH to see how a start copes with a server that is never
// ready, is ready late, or ends by itself once it was ready.
struct HealthBehaviour {
  int failing_answers = 0;        // answered 503 before the first success
  int fixed_status = 0;           // every answer has this status when not 0
  bool exit_after_ready = false;  // one success, then the next request ends the process
};

HealthBehaviour health_behaviour() {
  std::string mode = env_or_empty("VISTORA_MCP_TEST_HEALTH");
  HealthBehaviour b;
  if (mode == "404") b.fixed_status = 404;
  else if (mode == "exit-after-ready") b.exit_after_ready = true;
  else if (mode.starts_with("ready-after=")) b.failing_answers = std::atoi(mode.c_str() + 12);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse_args(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "usage: vistora-mcp --http --port N\n");
    return 2;
  }
  // The server acts for the signed-in user and has nothing to do without one.
  if (env_or_empty("VISTORA_TOKEN").empty()) {
    std::fprintf(stderr, "vistora-mcp: VISTORA_TOKEN is not set\n");
    return 2;
  }
  // VISTORA_BASE_URL and VISTORA_WORKDIR serve the agent tools, which this
  // build does not offer yet.

  HealthBehaviour behaviour = health_behaviour();
  std::atomic<int> health_calls{0};

  httplib::Server server;
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (addressed_to_this_computer(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("{\"error\":\"forbidden host\"}", "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    int call = health_calls++;
    if (behaviour.exit_after_ready && call > 0) std::_Exit(0);
    if (behaviour.fixed_status) res.status = behaviour.fixed_status;
    else if (call < behaviour.failing_answers) res.status = 503;
    else res.status = 200;
    res.set_content(res.status == 200 ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
  });

  if (!server.bind_to_port("127.0.0.1", opts->port)) {
    std::fprintf(stderr, "vistora-mcp: cannot listen on 127.0.0.1:%u\n", unsigned(opts->port));
    return 1;
  }
  server.listen_after_bind();
  return 0;
}
