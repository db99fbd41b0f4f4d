#pragma once
// Writing values into the media tool's filter-graph text.
#include <string>
#include <string_view>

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

}  // namespace vistora
