#pragma once
// The loopback HTTP server through which the page's <video>, <audio> and <img>
// elements read media files: WebKitGTK's media pipeline takes only http, https
// and blob addresses, never a custom scheme. It listens on 127.0.0.1 at a free
// port on a thread of its own, answers GET and HEAD with byte ranges from files
// mapped into memory, and only below the media folder under this run's secret
// first path segment; everything else is 404.
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace vistora {

class MediaServer {
 public:
  // Starts serving `media_dir`; `page_origin` is the one origin allowed to read
  // the answers from a script (a video drawn on a canvas).
  static Expected<std::unique_ptr<MediaServer>, std::string> start(std::filesystem::path media_dir,
                                                                    std::string page_origin);
  ~MediaServer();

  // "http://127.0.0.1:PORT/TOKEN/": a stored media path appended, percent-escaped, gives its address.
  const std::string& base() const { return base_; }
  // "http://127.0.0.1:PORT"
  const std::string& origin() const { return origin_; }

  struct Loop;

 private:
  MediaServer() = default;
  std::unique_ptr<Loop> loop_;
  std::string base_, origin_;
};

}  // namespace vistora
