#pragma once
// The length of a media file as the media tool reports it.
#include <optional>
#include <string_view>

namespace vistora {

// The seconds of the first "Duration: H:M:S," in the tool's diagnostic text;
// a missing or unreadable piece counts as 0, no "Duration:" at all gives 0.
double parse_media_duration(std::string_view diagnostics);

// `seconds` rounded to the nearest millisecond, halves away from zero.
double round_to_ms(double seconds);

// Whether the tool's diagnostic text lists an audio stream; nothing when it
// lists no stream at all (the file could not be read).
std::optional<bool> has_audio_stream(std::string_view diagnostics);

}  // namespace vistora
