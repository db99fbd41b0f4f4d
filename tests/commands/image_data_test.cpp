/*
 * Checks the three commands that turn an image reference into data: read_local_image and
 * fetch_image_data answer Base64, upload_image_cloud answers a stored URL. Each test runs against
 * a fake cloud whose address is saved as the server setting, so requests can be scripted and
 * counted. A test places files or scripted replies, calls a command, then compares the answer or
 * error, often together with the request log.
 */
#include <gtest/gtest.h>

#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"
#include "support/files.hpp"
#include "support/test_images.hpp"

namespace vistora {
namespace {

namespace fc = fakecloud;

// Bytes of every value, so nothing in between may be decoded or converted.
std::string all_bytes() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

class ImageData : public AppFixture {
 protected:
  // The base set-up must run first, since it provides the pool that the setting is written to.
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());
  }
  // Tests that skip this call run signed out.
  void sign_in() {
    auto pair = cloud.service().sign_in("director@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  // A file stored at `rel` under the media folder.
  void store(const std::string& rel, const std::string& bytes) {
    // `rel` must be relative: joining an absolute path would replace the media folder.
    auto path = app->state.media_dir / rel;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
  }
  std::string url(const std::string& path) { return cloud.base_url() + path; }
  static Json error(std::string_view code, const std::string& detail) {
    return {{"code", code}, {"detail", detail}};
  }

  fc::FakeCloud cloud;
};

TEST_F(ImageData, ReadLocalImageAnswersAnyFileAsBase64) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // An empty file answers an empty text, not an error, and content that is no image is accepted.
  // The 256 bytes of "raw" become 344 Base64 characters.
  for (const auto& c : {Case{"empty.png", ""}, Case{"notes.txt", "plain text"}, Case{"raw", all_bytes()},
                        Case{"pic.png", png_bytes(3, 2, {1, 2, 3})}}) {
    auto path = dir.path() / c.name;
    write_file(path, c.bytes);
    EXPECT_EQ(ok("read_local_image", {{"path", path.string()}}), base64_encode(c.bytes)) << c.name;
  }
}

TEST_F(ImageData, ReadLocalImageFailsWithTheSystemsTextForWhatCannotBeRead) {
  auto missing = (dir.path() / "missing.png").string();
  EXPECT_EQ(fails("read_local_image", {{"path", missing}}),
            error("E_IO", missing + ": No such file or directory"));
  // A folder exists but is no regular file, so it gets E_PARAM where a missing path gets E_IO.
  EXPECT_EQ(fails("read_local_image", {{"path", dir.path().string()}}),
            error("E_PARAM", dir.path().string() + ": not a regular file"));
}

TEST_F(ImageData, LocalPathsWithANulAreRefusedRatherThanCutShort) {
  sign_in();
  // "a" exists, so a path cut at the NUL would read it.
  write_file(dir.path() / "a", "secret");
  // The length 5 counts the NUL and ".png". Without it the literal would end at its first byte and
  // the path would be plain "a".
  std::string with_nul = (dir.path() / "a").string() + std::string("\0.png", 5);
  for (const char* command : {"read_local_image", "upload_image_cloud"}) {
    std::string key = std::string(command) == "read_local_image" ? "path" : "filePath";
    EXPECT_EQ(fails(command, {{key, with_nul}}), error("E_PARAM", "the path contains a NUL character")) << command;
  }
  // Signing in first means this empty log cannot be due to a missing login.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(ImageData, FetchReadsAStoredMediaPathFromTheMediaFolder) {
  struct Case {
    const char* stored;
    std::string bytes;
  };
  // Capitals and short texts are not URLs: they name stored files.
  for (const auto& c : {Case{"p/assets/a/gen/x.jpg", all_bytes()}, Case{"HTTP.png", "upper"}, Case{"htt", "short"},
                        Case{"thumbs/t.jpg", ""}}) {
    store(c.stored, c.bytes);
    EXPECT_EQ(ok("fetch_image_data", {{"url", c.stored}}), base64_encode(c.bytes)) << c.stored;
  }
  // This path stays inside the media folder, so the missing file gives E_IO, not E_PARAM.
  EXPECT_EQ(fails("fetch_image_data", {{"url", "p/none.jpg"}})["code"], "E_IO");
}

TEST_F(ImageData, FetchRefusesAStoredPathThatLeavesTheMediaFolder) {
  // The database really lies beside the media folder, so the refusals below are not just a missing
  // file.
  ASSERT_TRUE(std::filesystem::exists(app->state.media_dir / ".." / "vistora.db"));
  for (const char* stored : {"../vistora.db", "/etc/passwd", "p/../../vistora.db", "", "p\\..\\..\\vistora.db"})
    EXPECT_EQ(fails("fetch_image_data", {{"url", stored}})["code"], "E_PARAM") << stored;
}

TEST_F(ImageData, FetchDownloadsAUrlWithoutTheUsersToken) {
  // Without a saved token, the missing Authorization header would prove nothing.
  sign_in();
  std::string picture = png_bytes(4, 4, {9, 9, 9});
  cloud.script("GET", "/cdn/pic.png", fc::Reply::text(200, picture, "image/png"));
  EXPECT_EQ(ok("fetch_image_data", {{"url", url("/cdn/pic.png")}}), base64_encode(picture));
  // This must stop the test on a mismatch, because back() needs at least one request.
  ASSERT_EQ(cloud.count("GET", "/cdn/pic.png"), 1u);
  EXPECT_FALSE(cloud.requests().back().header("Authorization"));
}

TEST_F(ImageData, AFailedDownloadIsANetworkError) {
  cloud.script("GET", "/cdn/gone.png", fc::Reply::json(404, {{"code", "E_NOT_FOUND"}, {"message", "gone"}}));
  // The server's own code and message are not passed on.
  EXPECT_EQ(fails("fetch_image_data", {{"url", url("/cdn/gone.png")}}), error("E_NETWORK", "download failed"));
  EXPECT_EQ(fails("fetch_image_data", {{"url", "http:not a url"}})["code"], "E_NETWORK");
}

TEST_F(ImageData, FetchUsesOnlyHttpAndHttps) {
  std::string host = "127.0.0.1:" + std::to_string(cloud.port());
  // Both texts begin with "http", so they count as addresses and fail with E_NETWORK, not as
  // stored paths with E_PARAM.
  for (std::string text : {"httpx://" + host + "/cdn/a.png", std::string("httpfile:///etc/passwd")})
    EXPECT_EQ(fails("fetch_image_data", {{"url", text}})["code"], "E_NETWORK") << text;
  cloud.script("GET", "/cdn/hop", fc::Reply::redirect("file:///etc/passwd"));
  EXPECT_EQ(fails("fetch_image_data", {{"url", url("/cdn/hop")}})["code"], "E_NETWORK");
  EXPECT_EQ(cloud.requests().size(), 1u);  // only the redirecting request reached the server
}

TEST_F(ImageData, AddressesOffTheCloudAreFetchedOnlyOverHttpsFromPublicServers) {
  // A second server has its own port, so it is not the configured cloud.
  fc::FakeCloud here;
  here.script("GET", "/admin.png", fc::Reply::text(200, "a local service's answer"));
  cloud.script("GET", "/cdn/away", fc::Reply::redirect(here.base_url() + "/admin.png"));
  const std::string port = std::to_string(here.port());
  const std::string refused[] = {here.base_url() + "/admin.png", "https://127.0.0.1:" + port + "/admin.png",
                                 "https://localhost:" + port + "/admin.png", "https://10.0.0.7/admin.png",
                                 url("/cdn/away")};
  for (const std::string& text : refused)
    EXPECT_EQ(fails("fetch_image_data", {{"url", text}})["code"], "E_NETWORK") << text;
  // E_NETWORK also covers failed connections, so this log is what shows that the redirect was not
  // followed to the second server.
  EXPECT_TRUE(here.requests().empty());
}

TEST_F(ImageData, UploadAnswersTheStoredUrl) {
  sign_in();
  auto path = dir.path() / "ref.png";
  std::string picture = png_bytes(2, 2, {5, 6, 7});
  write_file(path, picture);
  std::string stored = ok("upload_image_cloud", {{"filePath", path.string()}});
  EXPECT_TRUE(stored.starts_with(cloud.base_url() + "/files/")) << stored;
  auto sent = cloud.requests().back().json();
  // Only the file name is sent, without its folder.
  EXPECT_EQ(sent["filename"], "ref.png");
  EXPECT_EQ(sent["data_base64"], base64_encode(picture));
}

TEST_F(ImageData, UploadFailsBeforeSendingWhenTheFileIsMissingAndNeedsASignIn) {
  auto missing = (dir.path() / "missing.png").string();
  // Nobody is signed in here either, so E_IO shows that the file is checked before the login.
  EXPECT_EQ(fails("upload_image_cloud", {{"filePath", missing}})["code"], "E_IO");
  auto path = dir.path() / "ref.png";
  write_file(path, "x");
  EXPECT_EQ(fails("upload_image_cloud", {{"filePath", path.string()}}), error("E_NOT_LOGGED_IN", "login required"));
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(ImageData, ArgumentsAreRequiredTexts) {
  for (const char* command : {"read_local_image", "fetch_image_data", "upload_image_cloud"}) {
    EXPECT_EQ(call(command, Json::object()).kind, Reply::Kind::Rejected) << command;
    // The number is given under all three names, so whichever one the command reads has the wrong
    // type.
    EXPECT_EQ(call(command, {{"path", 1}, {"url", 1}, {"filePath", 1}}).kind, Reply::Kind::Rejected) << command;
  }
}

}  // namespace
}  // namespace vistora
