#pragma once
// Real, small media files made with ffmpeg on first need, so generated results
// play and decode like the service's own. They are made in a temporary folder
// removed with the object and kept in the build's cache for the next process.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace fakecloud {

enum class SampleKind { Video, Picture, Speech };

class SampleMedia {
 public:
  SampleMedia();
  ~SampleMedia();
  SampleMedia(const SampleMedia&) = delete;
  SampleMedia& operator=(const SampleMedia&) = delete;

  // The file's bytes (a 2 s 9:16 H.264 MP4, a 512×512 PNG, a 1 s MP3), or the
  // reason ffmpeg could not make it.
  struct Made {
    std::optional<std::string> bytes;
    std::string error;
  };
  Made get(SampleKind kind);

  static const char* content_type(SampleKind kind);

  struct Recipe;

 private:
  static std::optional<std::filesystem::path> cache_dir();
  Made from_cache(const std::string& file);
  void to_cache(const std::string& file, const std::string& bytes);
  Made make(const Recipe& r);

  std::filesystem::path dir_;
  std::mutex mu_;
  std::map<SampleKind, Made> made_;
};

}  // namespace fakecloud
