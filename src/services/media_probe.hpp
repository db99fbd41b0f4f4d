#pragma once
// What the media tool reports of media files: their length and whether they
// hold sound.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "services/media_tool.hpp"

namespace vistora {

// The seconds of the first "Duration: H:M:S," in the tool's diagnostic text;
// a missing or unreadable piece counts as 0, no "Duration:" at all gives 0.
double parse_media_duration(std::string_view diagnostics);

// `seconds` rounded to the nearest millisecond, halves away from zero.
double round_to_ms(double seconds);

// For each of the first `count` inputs of the tool's diagnostic text, whether
// it lists an audio stream; nothing for an input it does not describe (the
// tool could not read it, or stopped before it).
std::vector<std::optional<bool>> inputs_with_sound(std::string_view diagnostics, size_t count);

// The files among `files` that hold an audio stream, asking `tool` about many
// files in one run. A file the tool cannot read counts as holding one, so that
// the run using it reports why. `on_asked` receives the number of distinct
// files answered so far after each run of the tool. Fails as `MediaTool::run`,
// with `start_failure` when the tool cannot be started.
Result<std::set<std::filesystem::path>> files_with_sound(const MediaTool& tool,
                                                         const std::vector<std::filesystem::path>& files,
                                                         std::string_view start_failure,
                                                         const std::function<void(size_t)>& on_asked = {});

// Whether `file` holds an audio stream, as `files_with_sound` tells.
Result<bool> media_has_sound(const MediaTool& tool, const std::filesystem::path& file, std::string_view start_failure);

}  // namespace vistora
