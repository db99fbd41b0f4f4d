/*
 * Checks that a package read from outside is accepted only when its rows belong together and its
 * paths stay in their place. The row tests start from one well-formed package, spoil a single
 * value and expect the same general error whatever was wrong. The path tests then give
 * package_media_target names of archive entries and compare the place each would be unpacked to,
 * relative to the media folder, or nothing where the entry is refused.
 */
#include "services/package_check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// These ids stand for the rows built in sample: project, asset, episode, shot, task and take, in
// this order. Differing only in the last group, they are all well-formed UUIDs.
const std::string P = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string A = "0190a1b2-c3d4-7e5f-8a9b-00000000000a";
const std::string E = "0190a1b2-c3d4-7e5f-8a9b-00000000000e";
const std::string S = "0190a1b2-c3d4-7e5f-8a9b-000000000005";
const std::string T = "0190a1b2-c3d4-7e5f-8a9b-000000000007";
const std::string K = "0190a1b2-c3d4-7e5f-8a9b-00000000000b";
// A well-formed id that no row of sample has, so a refusal comes from the missing link and not
// from the shape of the id.
const std::string OTHER = "0190a1b2-c3d4-7e5f-8a9b-0000000000ff";

// Builds the smallest package with a row of each checked kind in which all links resolve: the shot
// selects take K, and that take points back to the shot and to task T. Each refusal test relies on
// this being accepted, or its one change would prove nothing.
Package sample() {
  Package p;
  p.project = {P, "雨夜", std::nullopt, std::nullopt, std::nullopt, "9:16", "", "", P, 1, 2, 0};
  p.assets.push_back({A, P, "character", "林", std::nullopt, 1, std::string(R"({"avatar":"https://x/a.png"})"), 3, 4});
  p.asset_versions.push_back(
      {A, 1, "d", std::nullopt, R"([{"path":")" + P + R"(/ref.png","primary":true}])", std::nullopt, std::nullopt, 5});
  p.episodes.push_back({E, P, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "planning"});
  p.shots.push_back({S, E, 1, 1, "000001", 10, "", std::nullopt, "multimodal", K});
  p.shot_assets.push_back({S, A, 1, std::nullopt});
  // The task row has no project column; its project is named by "project_id" inside the request
  // JSON, which therefore has to be parsed by the check.
  p.gen_tasks.push_back({T, "video", "shot", S, "jimeng", R"({"prompt":"p","project_id":")" + P + R"("})", std::nullopt,
                         "succeeded", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6, 7});
  // The video lies below the project's own folder, but the thumbnail is in "thumbs", which is not
  // divided by project. Both places have to be accepted.
  p.takes.push_back({K, S, T, P + "/episodes/" + E + "/shots/" + S + "/takes/k.mp4", std::string("thumbs/k.jpg"), 5.0,
                     std::nullopt, 8});
  return p;
}

TEST(PackageCheckRows, AcceptsAWellFormedPackage) {
  TempDir media;
  EXPECT_TRUE(package_check_rows(sample(), media.path()).ok());
}

TEST(PackageCheckRows, RefusesRowsThatLeaveTheProjectOrTheMediaFolder) {
  TempDir media;
  struct Case {
    const char* what;
    std::function<void(Package&)> change;
  };
  // Some cases defeat simpler checks. A search for the project id in the request text would accept
  // the task that has it only in its prompt, and a test for the leading folder would accept the
  // take file that starts with the project id and then climbs out through "..".
  const Case cases[] = {
      {"project id is no UUID", [](Package& p) { p.project.id = "../x"; }},
      {"asset of another project", [](Package& p) { p.assets[0].project_id = OTHER; }},
      {"asset id is no UUID", [](Package& p) { p.assets[0].id = "a/../../b"; }},
      {"asset id twice", [](Package& p) { p.assets.push_back(p.assets[0]); }},
      {"version of an asset outside", [](Package& p) { p.asset_versions[0].asset_id = OTHER; }},
      {"version twice", [](Package& p) { p.asset_versions.push_back(p.asset_versions[0]); }},
      {"episode of another project", [](Package& p) { p.episodes[0].project_id = OTHER; }},
      {"episode number twice",
       [](Package& p) {
         // The copy gets an id of its own, so the repeated episode number is the only thing wrong.
         p.episodes.push_back(p.episodes[0]);
         p.episodes[1].id = OTHER;
       }},
      {"shot of an episode outside", [](Package& p) { p.shots[0].episode_id = OTHER; }},
      {"selected take outside", [](Package& p) { p.shots[0].selected_take_id = OTHER; }},
      {"pick of a shot outside", [](Package& p) { p.shot_assets[0].shot_id = OTHER; }},
      {"pick of an asset outside", [](Package& p) { p.shot_assets[0].asset_id = OTHER; }},
      {"task of another project", [](Package& p) { p.gen_tasks[0].request = R"({"project_id":")" + OTHER + "\"}"; }},
      {"task naming its project only in a text",
       [](Package& p) { p.gen_tasks[0].request = R"({"prompt":")" + P + "\"}"; }},
      {"task request no JSON", [](Package& p) { p.gen_tasks[0].request = "nope"; }},
      {"task target no UUID", [](Package& p) { p.gen_tasks[0].target_id = "x"; }},
      {"take of a task outside", [](Package& p) { p.takes[0].task_id = OTHER; }},
      {"take of a shot outside", [](Package& p) { p.takes[0].shot_id = OTHER; }},
      {"take file absolute", [](Package& p) { p.takes[0].file_path = "/etc/passwd"; }},
      {"take file climbing out", [](Package& p) { p.takes[0].file_path = P + "/../../secret"; }},
      {"thumbnail climbing out", [](Package& p) { p.takes[0].thumb_path = "../thumbs/x.jpg"; }},
      {"take file in another project's folder",
       [](Package& p) { p.takes[0].file_path = OTHER + "/episodes/e/shots/s/takes/k.mp4"; }},
      {"thumbnail in another project's folder", [](Package& p) { p.takes[0].thumb_path = OTHER + "/k.jpg"; }},
      {"reference image absolute",
       [](Package& p) { p.asset_versions[0].ref_images = R"([{"path":"/home/u/.ssh/id_rsa"}])"; }},
      {"avatar climbing out", [](Package& p) { p.assets[0].extra = R"({"avatar":"../../x.png"})"; }},
      {"voice sample absolute", [](Package& p) { p.assets[0].extra = R"({"sample_path":"/tmp/x.mp3"})"; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for every case, so changes do not add up.
    Package p = sample();
    c.change(p);
    auto checked = package_check_rows(p, media.path());
    ASSERT_FALSE(checked.ok()) << c.what;
    EXPECT_EQ(checked.error(), app_err_param("bad vspkg data")) << c.what;
  }
}

// Strictness ends where a value names no local file: reference images that are not JSON, an empty
// avatar, a take given by a web address, and a missing thumbnail or selection are all accepted.
// Refusing them would turn away packages made from ordinary data.
TEST(PackageCheckRows, LeavesTextsThatReadersIgnoreAlone) {
  TempDir media;
  Package p = sample();
  p.asset_versions[0].ref_images = "not json";
  p.assets[0].extra = R"({"avatar":""})";
  p.takes[0].file_path = "https://cdn.example/k.png";
  p.takes[0].thumb_path = std::nullopt;
  p.shots[0].selected_take_id = std::nullopt;
  EXPECT_TRUE(package_check_rows(p, media.path()).ok());
}

// After the literal prefix "media/", backslashes count as slashes, so "media/thumbs\\t.jpg"
// becomes "thumbs/t.jpg" before it is looked up. A name containing ".." is refused even inside a
// file name, as in "a..b.mp4". Only a lower-case ".part" extension is turned away: "a.PART"
// passes, and so does a file called just ".part", which has no extension.
TEST(PackageMediaTarget, AcceptsOnlyTheProjectFolderAndItsTakesThumbnails) {
  struct Case {
    std::string entry;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"media/" + P + "/episodes/e/takes/a.mp4", P + "/episodes/e/takes/a.mp4"},
      {"media\\" + P + "\\upload\\a.mp3", std::nullopt},  // the prefix itself is "media/"
      {"media/" + P + "\\upload\\a.mp3", P + "/upload/a.mp3"},
      {"media/thumbs/t.jpg", "thumbs/t.jpg"},
      {"media/thumbs\\t.jpg", "thumbs/t.jpg"},
      {"media/thumbs/not-a-take-of-the-package.jpg", std::nullopt},
      {"media/thumbs/deeper/t.jpg", std::nullopt},
      {"media/" + OTHER + "/a.mp4", std::nullopt},
      {"media/" + P, std::nullopt},
      {"media/" + P + "/", std::nullopt},
      {"media/../x", std::nullopt},
      {"media/" + P + "/../" + OTHER + "/a.mp4", std::nullopt},
      {"media/" + P + "/a..b.mp4", std::nullopt},
      {"media//x", std::nullopt},
      {"media/\\x", std::nullopt},
      {"media/C:\\x", std::nullopt},
      {"media/" + P + "/./a.mp4", std::nullopt},
      {"media/" + P + "/a.mp4.part", std::nullopt},
      {"media/" + P + "/upload/.part", P + "/upload/.part"},  // no extension: packed, so unpacked too
      {"media/" + P + "/upload/a.PART", P + "/upload/a.PART"},
      {"media//" + P + "/a.mp4", std::nullopt},
      {"/media/" + P + "/a.mp4", std::nullopt},
      {"notes.txt", std::nullopt},
      {"data.json", std::nullopt},
  };
  // Thumbnails share one folder across projects, so an entry there is accepted only if it is
  // listed here.
  const std::set<std::string> thumbnails{"thumbs/t.jpg"};
  for (const auto& c : cases) EXPECT_EQ(package_media_target(c.entry, P, thumbnails), c.target) << c.entry;
}

}  // namespace
}  // namespace vistora
