#pragma once
// Writing values into the media tool's filter-graph text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vistora {

// `v` in fixed-point notation with exactly `digits` decimals, rounded to
// nearest, never in exponent form (2.5 with 3 digits is "2.500").
std::string fixed(double v, int digits);

// `value` as one option value of a filter inside a filter graph, written so
// that both the graph parser and the filter's option parser hand the filter
// exactly `value`: wrapped in single quotes, with ':', '\' and '\'' escaped for
// the option parser and every quote reopened for the graph parser. A value
// without those three characters comes out as '<value>'.
std::string graph_option_value(std::string_view value);

// `filter` ("setpts", "asetpts") moving every time `seconds` earlier, comma
// included: "setpts=PTS-0.250000/TB,"; a later time for a negative value;
// empty when it moves no time by a microsecond.
std::string shifted_pts(std::string_view filter, double seconds);

// The integer nearest to `v` (halves away from zero), limited to `lo` … `hi`;
// a NaN gives `lo`. Safe for any double, however large.
int64_t bounded_round(double v, int64_t lo, int64_t hi);

// Writes `text` to `file` for the tool to read, replacing what was there.
// Fails with E_IO: "cannot write <what> to <file>: " and the system's words.
Status write_tool_file(const std::filesystem::path& file, std::string_view text, std::string_view what);

// Writes `graph` to `file`, which the tool reads with "-filter_complex_script":
// a graph grows with the timeline, and one command-line argument may not pass
// 128 KiB. Fails with E_IO, the file's path and the system's words.
Status write_graph_file(const std::filesystem::path& file, const std::string& graph);

}  // namespace vistora
