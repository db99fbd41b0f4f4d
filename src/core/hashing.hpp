#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vistora {

// The bytes as lower-case hexadecimal, two digits per byte, high nibble first.
std::string hex_lower(std::string_view bytes);

// Incremental SHA-256 over data given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

std::string sha256_hex(std::string_view bytes);
// SHA-256 of a file read in chunks; E_IO when it cannot be read.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);
// The raw 48-byte SHA-384 digest.
std::string sha384_raw(std::string_view bytes);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict standard Base64: the length is a multiple of 4, padding is complete and
// only at the end, no white space; the unused bits of the last group are zero.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vistora
