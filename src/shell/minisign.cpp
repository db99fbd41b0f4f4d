/*
 * Reads minisign public keys and checks files against minisign signatures. Both entry points pass
 * their text through file_text, which takes it plain or Base64-wrapped, and cut it up with
 * lines_of. Verification needs two signatures to hold: one over the file's bytes or digest, and
 * one over that first signature plus the trusted comment. The comment is handed back only after
 * both pass.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "core/hashing.hpp"

namespace vistora {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr uint64_t kLegacyFileLimit = 1ull << 30;  // the legacy form needs the whole file in memory

// Callers pick lines by position, so empty lines in between are kept, while a final newline adds
// none: "a\r\n\nb\n" gives "a", "" and "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text itself when it looks like a minisign file, else its Base64 decoding.
std::optional<std::string> file_text(std::string_view text) {
  if (text.rfind("untrusted comment:", 0) == 0) return std::string(text);
  return base64_decode(text);
}

Result<std::string> blake2b_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return app_err_io(path.string() + ": " + std::strerror(errno));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and sets the fail bit, yet gcount still tells how many
    // bytes arrived, so they are hashed before the loop ends.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // End of file also stops the loop; only bad() tells a real read error from it.
  if (in.bad()) return app_err_io(path.string() + ": read failed");
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

Result<std::string> whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return app_err_io(path.string() + ": " + ec.message());
  // Checked before the buffer is allocated; a file of exactly 1 GiB still passes.
  if (size > kLegacyFileLimit) return app_err_param("file too large for a legacy signature");
  std::ifstream in(path, std::ios::binary);
  std::string bytes(size, '\0');
  // Also catches a failed open and a file that shrank after its size was taken.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return app_err_io(path.string() + ": read failed");
  return bytes;
}

// `signature` must hold 64 bytes, as libsodium is given no length for it; the caller checks the
// sizes first.
bool verify(const std::string& signature, std::string_view message, const MinisignKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.public_key.data()) == 0;
}

}  // namespace

Result<MinisignKey> minisign_read_key(std::string_view text) {
  auto decoded = file_text(text);
  std::vector<std::string_view> lines;
  if (decoded && decoded->rfind("untrusted comment:", 0) == 0) lines = lines_of(*decoded);
  std::string_view key_line = lines.size() >= 2 ? lines[1] : text;
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return app_err_param("not a minisign public key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> minisign_verify_file(const MinisignKey& key, std::string_view signature,
                                         const std::filesystem::path& path) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return app_err_io("libsodium could not start");
  auto text = file_text(signature);
  if (!text) return app_err_param("the signature is not Base64");
  auto lines = lines_of(*text);
  if (lines.size() < 4 || lines[2].rfind(kTrustedPrefix, 0) != 0) return app_err_param("malformed signature");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bytes
  // alone.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return app_err_param("malformed signature");
  std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return app_err_param("unsupported signature algorithm");
  // Compared before the file is read, so a signature by another key costs no hashing and gets its
  // own message.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return app_err_param("signed with another key");
  std::string file_signature = sig->substr(10);

  std::string message = algorithm == "ED" ? TRY(blake2b_of_file(path)) : TRY(whole_file(path));
  if (!verify(file_signature, message, key)) return app_err_param("the signature does not match the file");

  std::string comment(lines[2].substr(kTrustedPrefix.size()));
  // The signed text is the 64 signature bytes followed directly by the comment without its prefix,
  // which ties the comment to this file signature.
  if (!verify(*global, file_signature + comment, key)) return app_err_param("the trusted comment is not signed");
  return comment;
}

}  // namespace vistora
