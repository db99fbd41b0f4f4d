#pragma once
// The length of a media file as the media tool reports it.
#include <filesystem>
#include <optional>
#include <string_view>

#include "services/media_tool.hpp"

namespace vistora {

// The seconds of the first "Duration: H:M:S," in the tool's diagnostic text;
// a missing or unreadable piece counts as 0, no "Duration:" at all gives 0.
double parse_media_duration(std::string_view diagnostics);

// `seconds` rounded to the nearest millisecond, halves away from zero.
double round_to_ms(double seconds);

// Whether the tool's diagnostic text lists an audio stream; nothing when it
// lists no stream at all (the file could not be read).
std::optional<bool> has_audio_stream(std::string_view diagnostics);

// Whether `file` holds an audio stream, asking `tool`. A file the tool cannot
// read counts as holding one, so that the run using it reports why. Fails as
// `MediaTool::run`, with `start_failure` when the tool cannot be started.
Result<bool> media_has_sound(const MediaTool& tool, const std::filesystem::path& file, std::string_view start_failure);

}  // namespace vistora
