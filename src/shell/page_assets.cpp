/*
 * Turns a request path into an entry of the embedded web build, with its content type and, for
 * HTML, a Content-Security-Policy. serve_page_asset tries candidate keys in order, types the first
 * hit by its leading bytes or extension, and adds the page's own hashes to a copy of the policy.
 * page_headers then turns the answer into response headers.
 */
#include "shell/page_assets.hpp"

#include <array>
#include <optional>
#include <utility>

#include "shell/url_path.hpp"

namespace vistora {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension while
// "/a/b.min.js" gives "js".
std::string_view extension(std::string_view key) {
  size_t slash = key.rfind('/');
  size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

std::optional<std::string> sniffed_type(std::string_view bytes) {
  // The wasm entry states its length because its first byte is NUL: built from a plain literal it
  // would be empty and match any input.
  static constexpr std::array<std::pair<std::string_view, const char*>, 9> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"wOFF", "application/font-woff"},
      {"wOF2", "application/font-woff"},
      {std::string_view("\0asm", 4), "application/wasm"},
      {"%PDF-", "application/pdf"},
      {"PK\x03\x04", "application/zip"},
      {"OggS", "audio/ogg"},
  }};
  for (const auto& [magic, type] : kMagic)
    if (bytes.substr(0, magic.size()) == magic) return type;
  // RIFF is a shared container: bytes 4 to 7 hold a size, and the form name at 8 is what marks
  // WebP.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

}  // namespace

std::string asset_content_type(std::string_view key, std::string_view bytes) {
  std::string_view ext = extension(key);
  if (ext != "svg")
    if (auto sniffed = sniffed_type(bytes)) return *sniffed;
  static constexpr std::array<std::pair<std::string_view, const char*>, 12> kByExtension{{
      {"woff", "application/font-woff"},
      {"woff2", "application/font-woff"},
      {"png", "image/png"},
      {"wasm", "application/wasm"},
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      // the background-removal model, which the page reads as bytes
      {"onnx", "application/octet-stream"},
  }};
  // Extensions are compared with case intact, and an entry with none or an unlisted one falls
  // through to HTML.
  for (const auto& [e, type] : kByExtension)
    if (e == ext) return type;
  return "text/html";
}

std::vector<std::pair<std::string, std::string>> page_headers(const PageAnswer& answer) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", answer.content_type}};
  if (!answer.csp.empty()) headers.emplace_back("Content-Security-Policy", answer.csp);
  return headers;
}

std::string csp_header(const std::vector<CspDirective>& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

// `policy` is taken by value, so the caller's list keeps its placeholder; only a source equal to
// it as a whole is replaced.
std::vector<CspDirective> with_media_origin(std::vector<CspDirective> policy, std::string_view origin) {
  for (auto& d : policy)
    for (auto& s : d.sources)
      if (s == kMediaOriginSource) s = origin;
  return policy;
}

PageAnswer serve_page_asset(const AssetTable& assets, const std::vector<CspDirective>& policy,
                            std::string_view request_path) {
  // "/" becomes empty here and then "index.html" below; "/gallery/" becomes "/gallery".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // Drops the leading slash, which the lookup puts back in front of each candidate.
  path = path.empty() ? "index.html" : path.substr(1);

  PageAnswer answer;
  // For "/gallery" the keys tried are "/gallery", "/gallery.html", "/gallery/index.html" and
  // "/index.html". The order matters: a real file must win over the entry document.
  for (std::string candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto stream = assets.open("/" + candidate)) {
      answer.found = true;
      answer.key = "/" + candidate;
      answer.body = std::move(stream);
      break;
    }
  }
  if (!answer.found) return answer;

  answer.content_type = asset_content_type(answer.key, answer.body->head());
  if (ends_with(answer.key, ".html")) {
    // Works on a copy, so one page's hashes don't pile up in the shared policy. Hashes extend
    // directives that exist; a policy without script-src gains none.
    auto directives = policy;
    for (auto& d : directives) {
      if (d.name == "script-src")
        for (auto& h : assets.script_hashes_for(answer.key)) d.sources.push_back(h);
      if (d.name == "style-src")
        for (auto& h : assets.style_hashes_for(answer.key)) d.sources.push_back(h);
    }
    answer.csp = csp_header(directives);
  }
  return answer;
}

}  // namespace vistora
