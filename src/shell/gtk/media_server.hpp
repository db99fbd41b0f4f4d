#pragma once
// The loopback HTTP server through which the page's <video>, <audio> and <img>
// elements read media files: WebKitGTK's media pipeline takes only http, https
// and blob addresses, never a custom scheme. It listens on 127.0.0.1 at a free
// port on a thread of its own, answers GET and HEAD with byte ranges from files
// mapped into memory, and only below the media folder under this run's secret
// first path segment; everything else is 404.
//
// It also serves the embedded web build's assets folder under "/app/TOKEN/",
// decompressed a piece at a time on its own thread. The background-removal
// worker reads the runtime and the model (20 MB) this way: over the page's
// own scheme WebKit would fetch them 8 KiB at a time, each piece crossing the
// shell's and the page's main threads.
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "shell/asset_table.hpp"

namespace vistora {

class MediaServer {
 public:
  // Starts serving `media_dir` and `bundle` (which must outlive the server);
  // `page_origin` is the one origin allowed to read the answers from a script
  // (a video drawn on a canvas, the worker's fetches).
  static Expected<std::unique_ptr<MediaServer>, std::string> start(std::filesystem::path media_dir,
                                                                    const AssetTable& bundle,
                                                                    std::string page_origin);
  ~MediaServer();

  // "http://127.0.0.1:PORT/TOKEN/": a stored media path appended, percent-escaped, gives its address.
  const std::string& base() const { return base_; }
  // "http://127.0.0.1:PORT/app/TOKEN/": "assets/NAME" appended gives a build file's address.
  const std::string& bundle_base() const { return bundle_base_; }
  // "http://127.0.0.1:PORT"
  const std::string& origin() const { return origin_; }

  struct Loop;

 private:
  MediaServer() = default;
  std::unique_ptr<Loop> loop_;
  std::string base_, bundle_base_, origin_;
};

}  // namespace vistora
