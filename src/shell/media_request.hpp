#pragma once
// What the loopback media server may answer: addresses "/TOKEN/REL" where TOKEN
// is this run's secret and REL a stored media path, percent-escaped, and
// "/app/TOKEN/assets/NAME", the files of the embedded web build's assets folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vistora {

// The regular file that `request_path` names below `media_dir`, or nothing:
// wrong token, a path the media resolver refuses ("..", absolute, backslash),
// a canonical path outside the canonical media folder (symlinks included), a
// folder or a missing file.
std::optional<std::filesystem::path> media_file_for(const std::filesystem::path& media_dir, std::string_view token,
                                                    std::string_view request_path);

// The embedded web build's key ("/assets/NAME") that `request_path` names under
// "/app/TOKEN/", percent-decoded, or nothing: wrong token, or a path outside
// the build's assets folder. The key is looked up as it stands, never on disk.
std::optional<std::string> bundle_key_for(std::string_view token, std::string_view request_path);

struct ByteRange {
  uint64_t first, last;  // inclusive
};

struct RangeAnswer {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  ByteRange range{};
};

// How to answer a `Range` header for a file of `size` bytes: one "bytes=" range
// (first-last, first-, or -suffix) is served as a part; a header that is absent,
// malformed or asks for several ranges gets the whole file; a range starting at
// or past the end is unsatisfiable.
RangeAnswer answer_range(std::string_view header, uint64_t size);

// The content type of a media file by its extension; unknown ones are
// "application/octet-stream".
std::string media_content_type(const std::filesystem::path& file);

// A fresh 128-bit secret in hexadecimal, for this run's media addresses.
std::string new_media_token();

}  // namespace vistora
