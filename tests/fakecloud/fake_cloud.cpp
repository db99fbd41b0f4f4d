/*
 * Runs an HTTP server on the loopback interface and decides for each request whether a queued
 * script or the built-in service answers it. The constructor binds the port, creates the service
 * from the resulting URL and only then starts the listening thread. handle() offers the request to
 * the control paths, logs it, takes the next queued reply for its method and path, sits out that
 * reply's waits and passes it to answer(). Log, scripts, gates and stop flag are shared between
 * test and server threads under one mutex, and a condition variable wakes those waiting on them.
 */
#include "fakecloud/fake_cloud.hpp"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

#include "fakecloud/fake_control.hpp"
#include "fakecloud/fake_service.hpp"

namespace fakecloud {

namespace {

std::string key_of(std::string_view method, std::string_view path) {
  return std::string(method) + " " + std::string(path);
}

// The four-iterator form of std::equal also compares lengths, so a name that is only a prefix of
// the other does not match.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Splits the raw target at the first "?": "/healthz?probe=1" gives path "/healthz" and query
// "probe=1". Without one, find returns npos and substr takes the whole target as the path.
LoggedRequest log_entry(const httplib::Request& req) {
  LoggedRequest entry;
  entry.method = req.method;
  std::string_view target = req.target;
  auto q = target.find('?');
  entry.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) entry.query = std::string(target.substr(q + 1));
  for (const auto& [name, value] : req.headers) entry.headers.emplace_back(name, value);
  entry.body = req.body;
  return entry;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

Json LoggedRequest::json() const { return vistora::json_parse(body).value_or(Json()); }

Reply Reply::json(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.body = vistora::json_dump(body);
  return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::redirect(std::string location, int status) {
  Reply r = text(status, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Carries no content of its own. Modifiers still apply, so the service's answer can be delayed or
// held at a gate.
Reply Reply::service() {
  Reply r;
  r.as_service = true;
  return r;
}

Reply Reply::pattern(uint64_t size) {
  Reply r;
  r.content_type = "application/octet-stream";
  r.pattern_size = size;
  return r;
}

Reply& Reply::unannounced() {
  unannounced_length = true;
  return *this;
}

Reply& Reply::after(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

Reply& Reply::gathering(size_t n) {
  gather = n;
  return *this;
}

Reply& Reply::dropped() {
  drop = true;
  return *this;
}

Reply& Reply::held(std::string gate_name) {
  gate = std::move(gate_name);
  return *this;
}

FakeCloud::FakeCloud(int port) : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  // Without an idle interval the accept loop blocks on the listening socket and
  // can miss stop() (the socket is closed under it); with one it rechecks.
  server_->set_idle_interval(std::chrono::milliseconds(100));
  // port_ keeps its initial 0 when the requested port cannot be bound, and bind_to_any_port gives
  // a negative number on failure, so one check below covers both.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fakecloud: cannot listen on 127.0.0.1:" + std::to_string(port));
  // Needs the bound port for its URL, and must exist before the thread starts because handlers use
  // it.
  service_ = std::make_unique<FakeService>(base_url());
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing before the loop runs, so a quick test could
  // otherwise leave it serving forever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    server_->stop();
    thread_.detach();
    throw std::runtime_error("fakecloud: the server did not start");
  }
}

FakeCloud::~FakeCloud() { stop(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Sets the flag and wakes waiting handlers before stopping the server; otherwise the join could
// last as long as a held reply, up to 60 s for a gate. The joinable check lets the destructor call
// it again after an explicit stop.
void FakeCloud::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeCloud::open_gate(const std::string& gate) {
  {
    std::lock_guard lock(mu_);
    open_gates_.insert(gate);
  }
  changed_.notify_all();
}

bool FakeCloud::log_to(const std::string& file) {
  // Opened before the lock is taken and kept only on success, so a failed call leaves an earlier
  // log file in use.
  auto out = std::make_unique<std::ofstream>(file, std::ios::app);
  if (!*out) return false;
  std::lock_guard lock(mu_);
  log_file_ = std::move(out);
  return true;
}

void FakeCloud::script(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(mu_);
  scripts_[key_of(method, path)].push_back(std::move(reply));
}

std::vector<LoggedRequest> FakeCloud::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

size_t FakeCloud::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mu_);
  return std::count_if(log_.begin(), log_.end(),
                       [&](const LoggedRequest& r) { return r.method == method && r.path == path; });
}

bool FakeCloud::wait_for_count(std::string_view method, std::string_view path, size_t n,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    // Counts inline because count() would lock mu_ again, and the predicate already runs with that
    // non-recursive mutex held.
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) {
             return r.method == method && r.path == path;
           })) >= n;
  });
}

// True when the full delay has passed, false when the server stopped first. Wakeups for new
// requests or opened gates do not shorten the delay, since the predicate looks at the stop flag
// alone.
bool FakeCloud::wait_stoppable(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

// Logs the request before any waiting, so a test can use wait_for_count to learn that a held
// request has arrived. The waits run in a fixed order: gather, gate, delay.
void FakeCloud::handle(const httplib::Request& req, httplib::Response& res) {
  if (serve_control(*this, req, res)) return;
  LoggedRequest entry = log_entry(req);
  Reply reply = Reply::service();
  {
    // Logging and taking the reply happen under one lock, so concurrent requests to a path receive
    // its replies in the order in which they appear in the log.
    std::lock_guard lock(mu_);
    log_.push_back(entry);
    if (log_file_) {
      Json line{{"method", entry.method}, {"path", entry.path}, {"body", entry.body}};
      *log_file_ << vistora::json_dump(line) << std::endl;
    }
    // The key leaves out the query. operator[] adds an empty queue for a path without scripts,
    // which then falls through to the service reply.
    auto& queue = scripts_[key_of(entry.method, entry.path)];
    if (!queue.empty()) {
      reply = std::move(queue.front());
      queue.pop_front();
    }
  }
  changed_.notify_all();
  // Every submission is paid for, whoever answers it.
  if (!reply.as_service && entry.method == "POST" && entry.path == "/v1/ai/jobs") service_->charge_submission(entry);
  if (reply.gather > 0) {
    // Bounded, so a test that never sends the others fails instead of hanging.
    std::unique_lock lock(mu_);
    // The count covers the whole log, including this request and earlier ones. With gathering(2)
    // on a fresh path, the first request waits and the second releases it.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return stopping_ || static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) {
                            return r.method == entry.method && r.path == entry.path;
                          })) >= reply.gather;
    });
  }
  if (!reply.gate.empty()) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return stopping_ || open_gates_.count(reply.gate); });
  }
  // A stop during the delay returns without filling `res`. The gather and gate waits above go on
  // to answer even when they time out.
  if (reply.delay.count() > 0 && !wait_stoppable(reply.delay)) return;
  answer(reply, entry, res);
}

// The branches have a precedence: a service reply ignores the scripted status and headers, and a
// pattern body wins over drop.
void FakeCloud::answer(const Reply& reply, const LoggedRequest& request, httplib::Response& res) {
  if (reply.as_service) {
    ServiceAnswer a = service_->answer(request);
    res.status = a.status;
    res.set_content(a.body, a.content_type.c_str());
    return;
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  // This tests whether a size was set, not its value, so pattern(0) still takes a pattern branch
  // and sends an empty body.
  if (reply.pattern_size && reply.unannounced_length) {
    res.set_chunked_content_provider(reply.content_type.c_str(),
                                     [size = *reply.pattern_size](size_t offset, httplib::DataSink& sink) {
                                       // httplib calls this again with a growing offset until
                                       // done() is called. For a size of 100000 the pieces are
                                       // 65536 and 34464 bytes, and the third call ends the body.
                                       if (offset >= size) {
                                         sink.done();
                                         return true;
                                       }
                                       std::string piece(std::min<uint64_t>(size - offset, 64 * 1024), '\0');
                                       for (size_t i = 0; i < piece.size(); ++i) piece[i] = pattern_byte(offset + i);
                                       return sink.write(piece.data(), piece.size());
                                     });
  } else if (reply.pattern_size) {
    res.set_content_provider(*reply.pattern_size, reply.content_type.c_str(),
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               // `length` is what remains to be sent, so the piece is capped at 64
                               // KiB to avoid building a large body in memory. httplib asks again
                               // for the rest.
                               std::string piece(std::min<size_t>(length, 64 * 1024), '\0');
                               for (size_t i = 0; i < piece.size(); ++i) piece[i] = pattern_byte(offset + i);
                               return sink.write(piece.data(), piece.size());
                             });
  } else if (reply.drop) {
    // The head promises the whole body; half of it comes, then the connection ends.
    auto body = std::make_shared<std::string>(reply.body.empty() ? std::string(64, ' ') : reply.body);
    res.set_content_provider(body->size(), reply.content_type.c_str(),
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               // The second call comes with the offset past the first half;
                               // returning false makes httplib give up on the response.
                               if (offset > 0) return false;
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             });
  } else {
    res.set_content(reply.body, reply.content_type.c_str());
  }
}

}  // namespace fakecloud
