// vistora-pack-web: turns a web build folder into the embedded asset table.
//
//   vistora-pack-web BUILD_DIR OUT_CPP OUT_BLOB
//
// Writes every file's brotli-compressed bytes one after another into OUT_BLOB
// and a C++ source into OUT_CPP that includes the blob with `.incbin` and
// defines `embedded_assets()` over it: the entries sorted by key, the hash
// sources of the build's script files and those of each HTML file's inline
// scripts and styles.
#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "shell/asset_table.hpp"

namespace fs = std::filesystem;

namespace {

struct Packed {
  std::string key;
  size_t offset, size;
};

struct InlineHashes {
  std::string key;
  std::vector<std::string> scripts, styles;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool compresses_well(const std::string& ext) {
  for (const char* e : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".wasm", ".map"})
    if (ext == e) return true;
  return false;
}

std::string brotli(const std::string& bytes, bool thorough) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  // Fonts and pictures are compressed already: a quick pass keeps the build fast.
  // The thorough pass costs a minute on the runtime's WebAssembly (15 MB) for
  // a tenth of its size, so large files get a middle one.
  constexpr size_t kLarge = 2u << 20;
  int quality = !thorough ? 4 : bytes.size() > kLarge ? 5 : BROTLI_MAX_QUALITY;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

// The bodies of the `<tag>` elements of `html` that have no `src` attribute.
std::vector<std::string> inline_bodies(const std::string& html, const std::string& tag) {
  std::vector<std::string> out;
  std::string lower = vistora::ascii_lower(html);
  std::string open = "<" + tag, close = "</" + tag;
  for (size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
    char next = at + open.size() < lower.size() ? lower[at + open.size()] : '\0';
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
    size_t head_end = lower.find('>', at);
    size_t end = head_end == std::string::npos ? head_end : lower.find(close, head_end);
    if (end == std::string::npos) break;
    std::string head = lower.substr(at, head_end - at);
    if (head.find(" src=") == std::string::npos) out.push_back(html.substr(head_end + 1, end - head_end - 1));
  }
  return out;
}

std::string cpp_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string list_literal(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += "    " + cpp_literal(i) + ",\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vistora-pack-web BUILD_DIR OUT_CPP OUT_BLOB\n";
    return 2;
  }
  fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path());
  std::vector<std::pair<std::string, fs::path>> keyed;
  for (const auto& f : files) keyed.emplace_back("/" + f.lexically_relative(root).generic_string(), f);
  std::sort(keyed.begin(), keyed.end());

  std::ofstream blob(argv[3], std::ios::binary | std::ios::trunc);
  std::vector<Packed> packed;
  std::vector<std::string> script_hashes;
  std::vector<InlineHashes> pages;
  size_t offset = 0;
  for (const auto& [key, path] : keyed) {
    std::string bytes = read_file(path);
    std::string ext = vistora::ascii_lower(path.extension().string());
    std::string compressed = brotli(bytes, compresses_well(ext));
    if (compressed.empty() && !bytes.empty()) {
      std::cerr << "vistora-pack-web: cannot compress " << path << "\n";
      return 1;
    }
    blob.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
    packed.push_back({key, offset, compressed.size()});
    offset += compressed.size();
    if (ext == ".js" || ext == ".mjs") script_hashes.push_back(vistora::csp_hash_source(bytes));
    if (ext == ".html") {
      InlineHashes page{key, {}, {}};
      for (const auto& body : inline_bodies(bytes, "script")) page.scripts.push_back(vistora::csp_hash_source(body));
      for (const auto& body : inline_bodies(bytes, "style")) page.styles.push_back(vistora::csp_hash_source(body));
      if (!page.scripts.empty() || !page.styles.empty()) pages.push_back(std::move(page));
    }
  }
  blob.close();
  if (!blob) {
    std::cerr << "vistora-pack-web: cannot write " << argv[3] << "\n";
    return 1;
  }

  std::ostringstream cpp;
  cpp << "// Generated by vistora-pack-web from " << root.generic_string() << ". Do not edit.\n"
      << "#include \"shell/asset_table.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.globl vistora_web_blob\\n.hidden vistora_web_blob\\n"
      << "vistora_web_blob:\\n.incbin \\\"" << fs::absolute(argv[3]).generic_string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const char vistora_web_blob[];\n\n"
      << "namespace vistora {\n\nnamespace {\n\n"
      << "const AssetEntry kEntries[] = {\n";
  for (const auto& p : packed)
    cpp << "    {" << cpp_literal(p.key) << ", {vistora_web_blob + " << p.offset << ", " << p.size << "}},\n";
  cpp << "};\n\nconst std::string_view kScriptHashes[] = {\n" << list_literal(script_hashes) << "    \"\"};\n\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    cpp << "const std::string_view kPage" << i << "Scripts[] = {\n" << list_literal(pages[i].scripts) << "    \"\"};\n"
        << "const std::string_view kPage" << i << "Styles[] = {\n" << list_literal(pages[i].styles) << "    \"\"};\n";
  }
  cpp << "const PageHashes kPages[] = {\n";
  for (size_t i = 0; i < pages.size(); ++i)
    cpp << "    {" << cpp_literal(pages[i].key) << ", {kPage" << i << "Scripts, " << pages[i].scripts.size()
        << "}, {kPage" << i << "Styles, " << pages[i].styles.size() << "}},\n";
  cpp << "    {\"\", {}, {}}};\n\n}  // namespace\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "  // Every list ends in a sentinel so none is empty; the spans leave it out.\n"
      << "  static const AssetTable table({kEntries, " << packed.size() << "}, {kScriptHashes, "
      << script_hashes.size() << "}, {kPages, " << pages.size() << "});\n"
      << "  return table;\n}\n\n}  // namespace vistora\n";

  std::ofstream out(argv[2], std::ios::trunc);
  out << cpp.str();
  return out ? 0 : 1;
}
