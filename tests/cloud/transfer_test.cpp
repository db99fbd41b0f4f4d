/*
 * Exercises uploads and downloads from end to end against a FakeCloud with its fake service.
 * Uploads go out as JSON with base64 data and answer a url, which some tests download again to
 * compare the bytes. Downloads are taken as a string, through a sink that gets pieces, or into a
 * file. The fixture is signed in before each test, and the server's request log shows the exact
 * bodies, the order of requests and the headers.
 */
#include "cloud/transfer.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using fakecloud::Reply;

// Makes repeatable binary data without a random source. Byte 0 is NUL; byte 1 is 7919 >> 3 = 989,
// cut to its low eight bits, 221. Both zero and high bytes occur, so treating the content as text
// would show.
std::string some_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = fake.service().sign_in("mei@example.com");
    ASSERT_TRUE(store->save({pair.access, pair.refresh}).ok());
  }
  // Every client gets the same store, so the clients made within a test share one sign-in.
  CloudClient client() { return cloud_client_new(fake.base_url(), store); }

  FakeCloud fake;
  TempDir dir;
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
};

TEST_F(TransferTest, UploadsBytesAsJsonAndAnswersTheUrl) {
  // The data is passed already encoded: "QUJD" is base64 for "ABC", which the download below gives
  // back.
  auto url = cloud_upload(client(), "firstframe.png", "QUJD");
  ASSERT_TRUE(url.ok()) << url.error().detail;
  EXPECT_EQ(fake.requests().at(0).body, R"({"data_base64":"QUJD","filename":"firstframe.png"})");
  EXPECT_EQ(cloud_download(client(), *url).value_or(""), "ABC");
}

TEST_F(TransferTest, AnUploadReplyWithoutAUsableUrlIsRefused) {
  // A 200 status is not enough: the url must be a non-empty string, so an empty, numeric or absent
  // one and a null reply all end in the same error.
  for (const Json& reply : {Json{{"url", ""}}, Json{{"url", 7}}, Json::object(), Json()}) {
    fake.script("POST", "/v1/upload", Reply::json(200, reply));
    auto url = cloud_upload(client(), "a.png", "");
    ASSERT_FALSE(url.ok()) << reply;
    EXPECT_EQ(url.error(), app_err(code::SERVER, "no url in response"));
  }
}

TEST_F(TransferTest, UploadsAFileUnderItsLastNameWithStreamedBase64) {
  // The sizes cover each base64 ending: 0 gives no text, 1 ends in two padding signs, 49152
  // divides by three and needs none, and 1'000'001 leaves two bytes and needs one. Padding between
  // streamed pieces would break the comparison.
  for (size_t size : {size_t{0}, size_t{1}, size_t{49152}, size_t{1'000'001}}) {
    auto folder = dir.path() / "shots";
    std::filesystem::create_directories(folder);
    auto path = folder / "shot 01.png";
    std::string bytes = some_bytes(size);
    write_file(path, bytes);
    auto url = cloud_upload_file(client(), path);
    ASSERT_TRUE(url.ok()) << url.error().detail;
    // Read the log before the download below, which adds a request of its own.
    EXPECT_EQ(fake.requests().back().body,
              R"({"data_base64":")" + base64_encode(bytes) + R"(","filename":"shot 01.png"})");
    // The fallback "?" differs from an empty file, so a failed download cannot pass for the size 0
    // case.
    EXPECT_EQ(cloud_download(client(), *url).value_or("?"), bytes);
  }
}

TEST_F(TransferTest, AFileUploadIsSentWholeAgainAfterARefresh) {
  auto path = dir.path() / "take.mp3";
  std::string bytes = some_bytes(300'000);
  write_file(path, bytes);
  // Only the first upload gets this 401. The client then refreshes and uploads again, which makes
  // three requests.
  fake.script("POST", "/v1/upload", Reply::json(401, Json::object()));
  auto url = cloud_upload_file(client(), path);
  ASSERT_TRUE(url.ok()) << url.error().detail;
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].path, "/v1/auth/refresh");
  // The first attempt has already read the file, so the second must start again from its beginning
  // to send the same body.
  EXPECT_EQ(log[2].body, log[0].body);
  EXPECT_EQ(log[2].json()["filename"], "take.mp3");
}

TEST_F(TransferTest, AnUnreadableFileIsNotSent) {
  // The second path is the directory itself: it exists but cannot be read as a file, and must fail
  // like a missing one.
  for (const auto& path : {dir.path() / "missing.png", dir.path()}) {
    auto url = cloud_upload_file(client(), path);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().code, code::IO);
  }
  EXPECT_TRUE(fake.requests().empty());
}

// Trailing slashes and a final "." are skipped, so "/a/b/." gives "b". A path without a usable
// last name, such as "/", "/a/.." or an empty one, falls back to "image.jpg", and so does a name
// that is not valid UTF-8.
TEST(UploadFileName, IsTheLastNameComponent) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"/work/shots/shot 01.png", "shot 01.png"}, {"shots/", "shots"}, {"/a/b/.", "b"},
      {"/a/b//", "b"},  {"/a/..", "image.jpg"},  {"/", "image.jpg"},     {"", "image.jpg"},
      {"/a/bad\xFF.png", "image.jpg"},           {"voice.wav", "voice.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_file_name(c.path), c.name) << c.path;
}

TEST_F(TransferTest, DownloadsCarryNoToken) {
  fake.script("GET", "/files/clip.mp4", Reply::text(200, "video", "video/mp4"));
  EXPECT_EQ(cloud_download(client(), fake.base_url() + "/files/clip.mp4").value_or(""), "video");
  // The fixture is signed in, so the missing header means the token was left out, not that there
  // was none.
  EXPECT_FALSE(fake.requests().at(0).header("Authorization"));
}

// Every failure is reported as a network error: the server's own E_NOT_FOUND is not passed on, and
// neither a foreign scheme nor a relative or empty url gets a code of its own. Rows without a
// detail check the code only.
TEST_F(TransferTest, DownloadFailures) {
  fake.script("GET", "/files/gone", Reply::json(404, Json{{"code", "E_NOT_FOUND"}}));
  struct Case {
    std::string url;
    std::string_view code;
    std::optional<std::string> detail;
  } cases[] = {
      {fake.base_url() + "/files/gone", code::NETWORK, "download failed"},
      {"file:///etc/passwd", code::NETWORK, std::nullopt},
      {"/v1/files/relative.mp4", code::NETWORK, std::nullopt},
      {"ftp://127.0.0.1/x", code::NETWORK, std::nullopt},
      {"", code::NETWORK, std::nullopt},
  };
  for (const auto& c : cases) {
    auto bytes = cloud_download(client(), c.url);
    ASSERT_FALSE(bytes.ok()) << c.url;
    EXPECT_EQ(bytes.error().code, c.code) << c.url;
    if (c.detail) {
      EXPECT_EQ(bytes.error().detail, *c.detail);
    }
  }
}

// A 204 has no body but is still a success, so the result is an empty string and not an error.
TEST_F(TransferTest, ANoContentDownloadIsEmpty) {
  fake.script("GET", "/files/empty", Reply::text(204, ""));
  auto bytes = cloud_download(client(), fake.base_url() + "/files/empty");
  ASSERT_TRUE(bytes.ok()) << bytes.error().detail;
  EXPECT_EQ(*bytes, "");
}

TEST_F(TransferTest, ALargeDownloadStreamsToDiskInPieces) {
  constexpr uint64_t kSize = 50ull * 1024 * 1024;
  fake.script("GET", "/files/big.mp4", Reply::pattern(kSize));
  auto dest = dir.path() / "big.mp4";
  size_t pieces = 0, largest = 0;
  Sha256 streamed;
  std::ofstream out(dest, std::ios::binary);
  // The sink hashes and writes each piece as it comes, so the test checks order and content
  // without holding the 50 MiB body in memory.
  auto fetched = cloud_download_to(client(), fake.base_url() + "/files/big.mp4", [&](std::string_view chunk) -> Status {
    ++pieces;
    largest = std::max(largest, chunk.size());
    streamed.update(chunk);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return {};
  });
  // Closing flushes the stream; the size on disk could be short before that.
  out.close();
  ASSERT_TRUE(fetched.ok()) << fetched.error().detail;
  EXPECT_EQ(std::filesystem::file_size(dest), kSize);
  EXPECT_LE(largest, 1u << 20);
  // Fifty pieces of the full 1 MiB would just cover the body, so more than fifty means that some
  // were smaller than the cap.
  EXPECT_GT(pieces, 50u);

  Sha256 expected;
  std::string block(1 << 20, '\0');
  // The size is exactly 50 blocks, so the last block ends with the body and no partial block needs
  // handling.
  for (uint64_t offset = 0; offset < kSize; offset += block.size()) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = fakecloud::pattern_byte(offset + i);
    expected.update(block);
  }
  EXPECT_EQ(streamed.hex(), expected.hex());
}

TEST_F(TransferTest, DownloadToFileWritesTheBodyOrNothing) {
  fake.script("GET", "/files/a.png", Reply::text(200, "png bytes", "image/png"));
  fake.script("GET", "/files/b.png", Reply::text(200, std::string(1000, 'b'), "image/png").dropped());
  auto dest = dir.path() / "picture.png";
  ASSERT_TRUE(cloud_download_to_file(client(), fake.base_url() + "/files/a.png", dest).ok());
  std::ifstream in(dest, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "png bytes");

  // The same destination still holds the first picture. After the failure the file must be gone
  // altogether, with neither a partial body nor the old content left.
  auto broken = cloud_download_to_file(client(), fake.base_url() + "/files/b.png", dest);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code, code::NETWORK);
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(TransferTest, ASinkFailureStopsTheDownload) {
  fake.script("GET", "/files/c.bin", Reply::pattern(1 << 20));
  auto r = cloud_download_to(client(), fake.base_url() + "/files/c.bin",
                             [](std::string_view) -> Status { return app_err_io("disk full"); });
  ASSERT_FALSE(r.ok());
  // The sink's own error comes back unchanged, not turned into a network error.
  EXPECT_EQ(r.error(), app_err_io("disk full"));
}

}  // namespace
}  // namespace vistora
