#pragma once
// Answers the page origin's requests from the embedded web build.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.hpp"

namespace vistora {

struct PageAnswer {
  bool found = false;  // false: not even the entry document exists
  std::string key;     // the entry served
  std::string content_type;
  std::string csp;  // set on HTML answers only
  std::optional<AssetStream> body;  // set when found
};

// Serves `request_path` (as it appears in the address, percent-escapes and all):
// one trailing "/" dropped, percent-decoded, then the first entry found of the
// path itself, path + ".html", path + "/index.html" and "index.html", so any
// route name answers the entry document. HTML answers carry `policy` with the
// page's hash sources appended to `script-src` and `style-src`. The body is
// decompressed as it is read, wherever the reader runs.
PageAnswer serve_page_asset(const AssetTable& assets, const std::vector<CspDirective>& policy,
                            std::string_view request_path);

// The response headers of a found answer: its Content-Type always, and its
// Content-Security-Policy on HTML answers.
std::vector<std::pair<std::string, std::string>> page_headers(const PageAnswer& answer);

// The Content-Security-Policy header text: each directive's name and sources
// joined by spaces, the directives joined by "; ".
std::string csp_header(const std::vector<CspDirective>& policy);

// `policy` with every `kMediaOriginSource` replaced by `origin`.
std::vector<CspDirective> with_media_origin(std::vector<CspDirective> policy, std::string_view origin);

// The content type of an entry: from its first bytes (`head`) where they
// identify a known binary format (never for svg), else from its extension.
std::string asset_content_type(std::string_view key, std::string_view head);

}  // namespace vistora
