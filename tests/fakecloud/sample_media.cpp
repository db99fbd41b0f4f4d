#include "fakecloud/sample_media.hpp"

#include <cstdlib>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

namespace fakecloud {

struct SampleMedia::Recipe {
  SampleKind kind;
  const char* file;
  const char* content_type;
  const char* ffmpeg_args;  // between the input options and the output file
};

namespace {

using Recipe = SampleMedia::Recipe;

constexpr Recipe kRecipes[] = {
    {SampleKind::Video, "sample.mp4", "video/mp4",
     "-f lavfi -i testsrc=size=360x640:rate=24:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
     "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart"},
    {SampleKind::Picture, "sample.png", "image/png", "-f lavfi -i testsrc=size=512x512 -frames:v 1"},
    {SampleKind::Speech, "sample.mp3", "audio/mpeg", "-f lavfi -i sine=frequency=330:duration=1 -c:a libmp3lame"},
};

const Recipe& recipe(SampleKind kind) {
  for (const auto& r : kRecipes)
    if (r.kind == kind) return r;
  return kRecipes[0];
}

}  // namespace

SampleMedia::SampleMedia() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() / ("fakecloud-media-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

SampleMedia::~SampleMedia() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

const char* SampleMedia::content_type(SampleKind kind) { return recipe(kind).content_type; }

SampleMedia::Made SampleMedia::get(SampleKind kind) {
  std::lock_guard lock(mu_);
  if (auto it = made_.find(kind); it != made_.end()) return it->second;
  const Recipe& r = recipe(kind);
  // Named after the recipe too, so a changed recipe never reads an old file.
  std::string cached = std::to_string(std::hash<std::string_view>{}(r.ffmpeg_args)) + "-" + r.file;
  Made made = from_cache(cached);
  if (!made.bytes) {
    made = make(r);
    if (made.bytes) to_cache(cached, *made.bytes);
  }
  made_[kind] = made;
  return made;
}

// The build's cache: every test process and fakecloud run of one build shares
// the files, so ffmpeg makes each once per build.
std::optional<std::filesystem::path> SampleMedia::cache_dir() {
#ifdef FAKECLOUD_MEDIA_CACHE
  return std::filesystem::path(FAKECLOUD_MEDIA_CACHE);
#else
  return std::nullopt;
#endif
}

SampleMedia::Made SampleMedia::from_cache(const std::string& file) {
  Made made;
  auto dir = cache_dir();
  if (!dir) return made;
  std::ifstream in(*dir / file, std::ios::binary);
  if (!in) return made;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad() || bytes.str().empty()) return made;
  made.bytes = bytes.str();
  return made;
}

// Written beside and renamed into place, so a reader never sees half a file.
void SampleMedia::to_cache(const std::string& file, const std::string& bytes) {
  auto dir = cache_dir();
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  auto part = *dir / (file + "." + dir_.filename().string() + ".part");
  {
    std::ofstream out(part, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return;
  }
  std::filesystem::rename(part, *dir / file, ec);
  if (ec) std::filesystem::remove(part, ec);
}

SampleMedia::Made SampleMedia::make(const Recipe& r) {
  auto out = dir_ / r.file;
  // The folder is ours and its name has no quotes or spaces.
  std::string command = std::string("ffmpeg -nostdin -v error -y ") + r.ffmpeg_args + " '" + out.string() +
                        "' 2>'" + (dir_ / "ffmpeg.log").string() + "'";
  Made made;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    made.bytes = bytes.str();
  } else {
    std::ifstream log(dir_ / "ffmpeg.log");
    std::ostringstream text;
    text << log.rdbuf();
    made.error = "ffmpeg could not make " + std::string(r.file) + ": " + text.str();
  }
  return made;
}

}  // namespace fakecloud
