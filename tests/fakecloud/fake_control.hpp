#pragma once
// The control paths of a running fakecloud, for tests that drive it from
// another process (the end-to-end suite). They sit under /_test/, are neither
// logged nor scriptable, and answer 400 on a malformed body:
//   POST /_test/hold {"method","path","gate"}  the next request of `method` to
//        `path` waits until `gate` opens (at most 60 s), then the service answers it
//   POST /_test/open {"gate"}                  opens `gate` (held replies go on)
//   POST /_test/spend {"email","credits","days_ago"}  books credits spent by the
//        account `days_ago` days before today (0 when absent; at most 3660)
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace fakecloud {

class FakeCloud;

// Answers `req` when it is a control request and says so; false leaves it to
// the cloud's ordinary handling.
bool serve_control(FakeCloud& cloud, const httplib::Request& req, httplib::Response& res);

}  // namespace fakecloud
