#pragma once
// Checking files against minisign signatures (Ed25519), in both the legacy form
// that signs the file's bytes and the prehashed form that signs their BLAKE2b-512
// digest, including the signed "trusted comment".
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vistora {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

// Reads a public key given as the Base64 text of a whole minisign public-key
// file (comment line and key line), or as the key line alone. E_PARAM when it
// is neither or does not hold an Ed25519 key.
Result<MinisignKey> minisign_read_key(std::string_view text);

// Checks the file at `path` against `signature`: the text of a minisign
// signature file, or its Base64 form. Answers the signed trusted comment (the
// text after "trusted comment: "). E_PARAM when the signature is malformed,
// made with another key or does not match the file or its comment; E_IO when
// the file cannot be read.
Result<std::string> minisign_verify_file(const MinisignKey& key, std::string_view signature,
                                         const std::filesystem::path& path);

}  // namespace vistora
