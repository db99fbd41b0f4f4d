#pragma once
// fakecloud: a stand-in for the cloud service on the loopback interface, for
// tests and for trying the whole application by hand. Unscripted, it answers
// every path the application calls with a plausible success (see
// fake_service.hpp); a job submission is charged to the account also when a
// script answers it. A test can queue replies per path, gather concurrent
// requests, slow a reply down or drop the connection mid-body, and read back
// every request it received.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fakecloud {

using vistora::Json;

struct LoggedRequest {
  std::string method;
  std::string path;   // as sent, without the query
  std::string query;  // the text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON, or null.
  Json json() const;
};

// One scripted answer. Built with the factories, adjusted with the modifiers.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before answering; cut short when the server stops
  size_t gather = 0;                   // hold until this many requests reached the same path
  bool drop = false;                   // send the head and half the body, then close
  bool as_service = false;             // answer as the unscripted service would
  std::optional<uint64_t> pattern_size;  // a body of this many `pattern_byte`s, made as it is sent
  bool unannounced_length = false;       // a pattern body sent in chunks, without Content-Length
  std::string gate;                      // held until the test opens this gate (at most 60 s)

  static Reply json(int status, const Json& body);
  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply redirect(std::string location, int status = 302);
  static Reply service();
  static Reply pattern(uint64_t size);

  Reply& after(std::chrono::milliseconds d);
  Reply& gathering(size_t n);
  Reply& dropped();
  Reply& unannounced();
  Reply& held(std::string gate_name);
};

// Byte `i` of a `Reply::pattern` body.
inline char pattern_byte(uint64_t i) { return static_cast<char>(i % 251); }

class FakeService;

class FakeCloud {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port) and serves on its own threads.
  // Throws std::runtime_error when it cannot listen.
  explicit FakeCloud(int port = 0);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // Queues `reply` for the next request of `method` to `path` (query ignored);
  // replies of one path are used first in, first out, then the service answers.
  void script(std::string method, std::string path, Reply reply);

  std::vector<LoggedRequest> requests() const;
  size_t count(std::string_view method, std::string_view path) const;
  // Waits until `count(method, path)` reaches `n`; false when `timeout` passes first.
  bool wait_for_count(std::string_view method, std::string_view path, size_t n,
                      std::chrono::milliseconds timeout) const;

  // Lets every reply held at `gate` (and any later one) go.
  void open_gate(const std::string& gate);

  // Appends one JSON line per request received from now on to `file`:
  // {"method","path","body"}, the body as the text sent. False when the file
  // cannot be opened.
  bool log_to(const std::string& file);

  // The unscripted service and its state (accounts, tokens, jobs, files).
  FakeService& service() { return *service_; }

  // Stops serving; waiting replies are cut short. Called by the destructor.
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void answer(const Reply& reply, const LoggedRequest& request, httplib::Response& res);
  bool wait_stoppable(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<FakeService> service_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<LoggedRequest> log_;
  std::map<std::string, std::deque<Reply>> scripts_;  // by "METHOD path"
  std::set<std::string> open_gates_;
  std::unique_ptr<std::ofstream> log_file_;
};

}  // namespace fakecloud
