#include "fakecloud/sample_media.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fakecloud {

namespace {

struct Recipe {
  SampleKind kind;
  const char* file;
  const char* content_type;
  const char* ffmpeg_args;  // between the input options and the output file
};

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
  made_[kind] = made;
  return made;
}

}  // namespace fakecloud
