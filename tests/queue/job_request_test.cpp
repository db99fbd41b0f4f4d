/*
 * Checks how the body of a cloud job is put together from a task request, stored settings and
 * files under a media folder. SetUp opens a database and makes the folder before each test. The
 * tests then store settings and write files first, because the body is built from what is there at
 * the time of the call.
 */
#include "queue/job_request.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cloud/cloud_send.hpp"
#include "core/hashing.hpp"
#include "db/migration.hpp"
#include "services/settings.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

class JobRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db_open((dir.path() / "vistora.db").string());
    ASSERT_TRUE(opened.ok());
    pool = *opened;
    std::filesystem::create_directories(media / "p");
  }
  void write(const std::string& rel, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test reads it back. It creates no folders, which is why SetUp makes "p" first.
    std::ofstream(media / rel, std::ios::binary) << bytes;
  }

  TempDir dir;
  // Built from `dir`, so it must stay declared after it.
  std::filesystem::path media = dir.path() / "media";
  std::shared_ptr<DbPool> pool;
};

// Of the three references, the web address passes through, the four bytes of r.webp become
// "V0VCUA==", and the missing file is dropped without failing the body. With no resolution given
// by the request or set here, the body says 720p.
TEST_F(JobRequest, BodyHasElevenKeysInOrderAndFillsFromTheSettings) {
  write("p/r.webp", "WEBP");
  TaskRequest req;
  req.prompt = "一个镜头";
  req.ref_paths = {"https://x/y.png", "p/r.webp", "p/missing.png"};
  req.duration_s = 5;
  req.ratio = "9:16";
  req.n = 1;
  req.quality = "high";
  req.project_id = "p";
  ASSERT_TRUE(setting_set(*pool, "model_video", "mv").ok());
  Json body = job_request_body(*pool, media, "t1", "video", req);
  EXPECT_EQ(cloud_body_text(body),
            R"({"client_task_id":"t1","duration_s":5,"first_frame":"","kind":"video","model":"mv","n":1,)"
            R"("prompt":"一个镜头","quality":"high","ratio":"9:16","ref_images":["https://x/y.png",)"
            R"("data:image/webp;base64,V0VCUA=="],"resolution":"720p"})");
  EXPECT_EQ(body.dump(), cloud_body_text(body));  // already in the order it is sent
}

TEST_F(JobRequest, ResolutionOfTheSnapshotWinsAndPictureJobsUseThePictureModel) {
  ASSERT_TRUE(setting_set(*pool, "resolution", "480p").ok());
  ASSERT_TRUE(setting_set(*pool, "model_video", "mv").ok());
  TaskRequest req;
  req.project_id = "p";
  EXPECT_EQ(job_request_body(*pool, media, "t", "video", req)["resolution"], "480p");
  req.resolution = "1080p";
  Json body = job_request_body(*pool, media, "t", "image", req);
  EXPECT_EQ(body["resolution"], "1080p");
  // Only the video model was set, and a picture job does not fall back to it.
  EXPECT_EQ(body["model"], "");
}

TEST_F(JobRequest, ReferencesBecomeDataUrlsByExtension) {
  struct Case {
    const char* name;
    const char* mime;
  };
  // The extension match is case-sensitive: "a.PNG" gets the same JPEG default as a name with no
  // extension.
  for (auto [name, mime] : {Case{"a.png", "image/png"}, Case{"a.webp", "image/webp"}, Case{"a.jpg", "image/jpeg"},
                            Case{"a.JPG", "image/jpeg"}, Case{"a.PNG", "image/jpeg"}, Case{"noext", "image/jpeg"}}) {
    write(std::string("p/") + name, "xy");
    EXPECT_EQ(ref_to_data_url(media, std::string("p/") + name),
              std::string("data:") + mime + ";base64," + base64_encode("xy"))
        << name;
  }
  EXPECT_EQ(ref_to_data_url(media, "http://a/b.png"), "http://a/b.png");
  EXPECT_EQ(ref_to_data_url(media, "HTTP://a/b.png"), std::nullopt);  // a path that does not exist
  write("p/ok.png", "z");
  // The first two name the file just written, so they are refused for the form of the path and not
  // because the file is missing.
  for (const std::string& outside : std::vector<std::string>{"../media/p/ok.png", (media / "p/ok.png").string(), "p/../../x"})
    EXPECT_EQ(ref_to_data_url(media, outside), std::nullopt) << outside;
}

}  // namespace
}  // namespace vistora
