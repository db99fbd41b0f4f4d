/*
 * Pins the SHA-256, hex and Base64 helpers to known answers. The one-shot digest is held to fixed
 * values, the incremental hasher is then compared with the one-shot one, and the file digest with
 * the system's sha256sum. Base64 is tried in both directions, with a list of near-miss texts the
 * decoder must refuse.
 */
#include "core/hashing.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace vistora {
namespace {

TEST(Sha256, KnownDigests) {
  const struct {
    std::string input, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.substr(0, 8);
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  Sha256 h;
  for (const char* piece : {"a", "", "bc"}) h.update(piece);
  EXPECT_EQ(h.hex(), sha256_hex("abc"));
}

TEST(Sha256, FileDigestEqualsSha256sum) {
  TempDir dir;
  // The length is odd, so a reader that takes blocks of an even size has to end on a partial one.
  std::string bytes(200'003, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  for (const auto& [name, content] : {std::pair{"empty", std::string()}, std::pair{"chunks", bytes}}) {
    write_file(dir.path() / name, content);
    auto tool = run_process({"/usr/bin/sha256sum", (dir.path() / name).string()});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    auto digest = sha256_file_hex(dir.path() / name);
    ASSERT_TRUE(digest.ok());
    // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
    EXPECT_EQ(*digest, tool.out.substr(0, 64)) << name;
  }
}

TEST(Sha256, MissingFileIsAnIoError) {
  TempDir dir;
  auto digest = sha256_file_hex(dir.path() / "none");
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().code, code::IO);
}

TEST(HexLower, TwoDigitsPerByteHighNibbleFirst) {
  // The explicit length is needed because the literal starts with a NUL and would otherwise read
  // as empty.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_lower(""), "");
}

TEST(Base64, EncodesWithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), std::optional<std::string>(plain)) << encoded;
  }
}

TEST(Base64, StrictDecoderRefusesSloppyText) {
  // "Zh==" would give the same byte as "Zg==": h is 33, binary 100001, and its low four bits 0001
  // belong to no byte. Refusing it leaves "f" with one spelling.
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"Zg", "missing padding"},
      {"Zg=", "incomplete padding"},
      {"Zm9v\nYmFy", "line feed"},
      {"Zm9vYmFy\n", "trailing line feed"},
      {" Zm9v", "leading space"},
      {"Zm9v!A==", "character outside the alphabet"},
      {"Zm-v", "URL-safe alphabet"},
      {"Zh==", "non-zero trailing bits after one byte"},
      {"Zm9=", "non-zero trailing bits after two bytes"},
      {"Zg==Zg==", "padding in the middle"},
      {"=Zg=", "padding first"},
      {"Z===", "three padding characters"},
  };
  for (const auto& c : cases) EXPECT_FALSE(base64_decode(c.text)) << c.why;
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Divided by 3 these lengths leave 2, 0 and 1, so the texts end with one, no and two padding
  // characters.
  for (size_t len : {size_t{254}, size_t{255}, size_t{256}})
    EXPECT_EQ(base64_decode(base64_encode(all.substr(0, len))), all.substr(0, len));
}

}  // namespace
}  // namespace vistora
