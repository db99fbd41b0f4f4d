/*
 * Checks how a timeline is saved, read back and built from a project's takes. A save replaces the
 * project's clips and tracks as a whole, so the tests save, read again and compare, and those for
 * refused input also read before the attempt to show that nothing changed. Automatic import is
 * tested on episodes, shots and takes inserted straight into the database. The last test leaves
 * the fixture aside and runs the command-line tool in separate processes, so its values must
 * survive in storage.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "commands/edit_fixture.hpp"
#include "core/ids.hpp"
#include "support/vistora_call.hpp"

namespace vistora {
namespace {

// Has exactly the keys of a track in the reply, so it serves both as input and as expected value.
Json track(int64_t idx, const std::string& kind, int locked = 0, int muted = 0) {
  return {{"idx", idx}, {"kind", kind}, {"locked", locked}, {"muted", muted}};
}

// Leaves out the optional fields, so that reading back shows which defaults they get.
Json clip(const std::string& take_id, int64_t track, double start) {
  return {{"take_id", take_id}, {"track", track},        {"start_s", start},
          {"in_s", 0.0},        {"transition", "none"}, {"transition_dur", 0.5}};
}

std::vector<double> starts(const Json& timeline) {
  std::vector<double> out;
  for (const auto& c : timeline["clips"]) out.push_back(c["start_s"].get<double>());
  return out;
}

class EditCommands : public EditFixture {};

TEST_F(EditCommands, ANewProjectReadsTheDefaultTrackAndWritesNothing) {
  Json expected = {{"clips", Json::array()}, {"tracks", Json::array({track(0, "video")})}};
  EXPECT_EQ(timeline(), expected);
  // Reading does not check that the project exists: an unknown id gets the same default timeline
  // as a new project.
  EXPECT_EQ(ok("edit_get", {{"projectId", "no-such-project"}}), expected);
  // The default track exists only in the reply. Reading must not store it.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM edit_track"), 0);

  save(Json::array({clip("", 0, 0)}), Json::array({track(0, "video")}));
  // Saving two empty lists clears the timeline, after which the default track is shown again.
  save(Json::array(), Json::array());
  EXPECT_EQ(timeline(), expected);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM edit_clip"), 0);
}

TEST_F(EditCommands, ClipsComeBackByTrackThenStartWithTheirDefaults) {
  Json c10 = clip("", 1, 10.0), c0 = clip("", 1, 0.0), below = clip("", -1, 5.0);
  // One clip gives a null out_s and the others omit it; both must read back as null.
  c0["out_s"] = nullptr;
  // A braced list of objects becomes a JSON array here; only a list of pairs that begin with a
  // string would become an object.
  save({c10, c0, below}, {track(-1, "audio"), track(0, "video"), track(1, "video", 1, 1)});
  Json got = timeline();
  // Saved as 10, 0 and 5, but the 5.0 clip lies on track -1 and so comes first. Within track 1 the
  // start decides.
  EXPECT_EQ(starts(got), (std::vector<double>{5.0, 0.0, 10.0}));
  EXPECT_EQ(got["clips"][0]["track"], -1);
  EXPECT_EQ(got["tracks"], Json({track(-1, "audio"), track(0, "video"), track(1, "video", 1, 1)}));
  for (const auto& c : got["clips"]) {
    EXPECT_TRUE(is_uuid_v7(c["id"].get<std::string>()));
    EXPECT_TRUE(c["out_s"].is_null());
    EXPECT_EQ(c["kind"], "av");
    EXPECT_EQ(c["volume"], 1.0);
    EXPECT_EQ(c["pos_x"], 0.5);
    EXPECT_EQ(c["pos_y"], 0.88);
    EXPECT_EQ(c["file_path"], "");
    EXPECT_EQ(c["src_duration"], 0.0);
  }
  // The keys count the clips and are padded with zeros, so sorting them as text gives the same
  // order as sorting by number.
  EXPECT_EQ(sql_text("SELECT group_concat(order_key, ',') FROM (SELECT order_key FROM edit_clip ORDER BY order_key)"),
            "000000,000001,000002");
}

TEST_F(EditCommands, ClipsAtOneStartComeBackInSavedOrder) {
  Json clips = Json::array();
  // More than ten clips on purpose: with unpadded keys, "10" would sort before "2" and the order
  // would break.
  for (int i = 0; i < 12; ++i) clips.push_back(clip("take-" + std::to_string(i), 0, 1.0));
  save(clips, Json::array());
  Json got = timeline();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got["clips"][i]["take_id"], "take-" + std::to_string(i));
}

TEST_F(EditCommands, AFailedSaveKeepsTheEarlierTimeline) {
  save(Json::array({clip("", 0, 1.0)}), Json::array({track(0, "video")}));
  Json before = timeline();

  // Two tracks share idx 3, which the database refuses. The clip sent along is valid, yet it must
  // not replace the earlier one: a save takes effect completely or not at all.
  Json dup = fails("edit_save", {{"projectId", project_id},
                                 {"clips", Json::array({clip("", 0, 2.0)})},
                                 {"tracks", Json::array({track(3, "video"), track(3, "audio")})}});
  EXPECT_EQ(dup["code"], "E_DB");
  EXPECT_EQ(timeline(), before);

  // Bad input is refused before the command runs.
  Json muted = clip("", 0, 2.0);
  // The flag has to be a number, so a boolean is refused, as is a clip that lacks its take_id.
  muted["muted"] = true;
  Json no_take = clip("", 0, 2.0);
  no_take.erase("take_id");
  for (const Json& bad : {muted, no_take}) {
    Reply r = call("edit_save", {{"projectId", project_id}, {"clips", Json::array({bad})}, {"tracks", Json::array()}});
    // Rejected is a different kind of reply from a command error, so there is no error code to
    // compare.
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << bad.dump();
  }
  EXPECT_EQ(timeline(), before);
}

TEST_F(EditCommands, AClipFileOutsideTheMediaFolderIsRefused) {
  save(Json::array({clip("", 0, 1.0)}), Json::array({track(0, "video")}));
  Json before = timeline();
  // A climb at the start, an absolute path, a climb that first enters a folder, and a backslash.
  // Each must be refused before anything is saved.
  for (std::string path : {"../outside.mp4", "/etc/passwd", "p/../../x.mp4", "a\\b.mp4"}) {
    Json c = clip("", 0, 0.0);
    c["file_path"] = path;
    Json err = fails("edit_save", {{"projectId", project_id}, {"clips", Json::array({c})}, {"tracks", Json::array()}});
    EXPECT_EQ(err["code"], "E_PARAM") << path;
  }
  EXPECT_EQ(timeline(), before);
}

TEST_F(EditCommands, ValuesNoEditorCanHoldAreRefusedAndTheTimelineKept) {
  save(Json::array({clip("", 0, 1.0)}), Json::array({track(0, "video")}));
  Json before = timeline();
  // Each case changes one field of an otherwise valid clip, so the refusal can only come from that
  // field. Some values lie just past an edge, such as -86401 seconds or track -1001; others are
  // extremes of their type.
  const struct {
    const char* key;
    Json value;
  } cases[] = {
      {"start_s", 1e7},           {"start_s", -86401.0},    {"in_s", 86400.5},  {"out_s", 1e9},
      {"duration_s", 1e308},      {"transition_dur", 9e5},  {"track", INT64_MAX}, {"track", -1001},
      {"volume", 1e308},          {"volume", -0.5},
  };
  for (const auto& c : cases) {
    Json bad = clip("", 0, 0.0);
    bad[c.key] = c.value;
    Json err = fails("edit_save", {{"projectId", project_id}, {"clips", Json::array({bad})}, {"tracks", Json::array()}});
    EXPECT_EQ(err["code"], "E_PARAM") << c.key << " " << c.value.dump();
  }
  // The range applies to the track list too, even when no clip uses the track.
  Json far_track = fails("edit_save", {{"projectId", project_id},
                                       {"clips", Json::array()},
                                       {"tracks", Json::array({track(INT64_MIN, "audio")})}});
  EXPECT_EQ(far_track["code"], "E_PARAM");
  EXPECT_EQ(timeline(), before);

  // The edges themselves are what an editor holds.
  Json edge = clip("", -1000, 86400.0);
  // Times may be negative down to a full day, so the lower edge is accepted for out_s just as the
  // upper one is for the start.
  edge["out_s"] = -86400.0;
  edge["volume"] = 10.0;
  save(Json::array({edge}), Json::array({track(1000, "video"), track(-1000, "audio")}));
}

TEST_F(EditCommands, AnUnknownProjectGetsNoTimelineRows) {
  // Unlike reading, saving and importing need an existing project and report an unknown one.
  EXPECT_EQ(fails("edit_save", {{"projectId", "no-such-project"}, {"clips", Json::array({clip("", 0, 0.0)})},
                                {"tracks", Json::array({track(0, "video")})}}),
            Json({{"code", "E_NOT_FOUND"}, {"detail", "project"}}));
  EXPECT_EQ(fails("edit_auto_import", {{"projectId", "no-such-project"}}),
            Json({{"code", "E_NOT_FOUND"}, {"detail", "project"}}));
  // Counts cannot be negative, so a sum of zero means that both tables are empty.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM edit_clip") + sql_int("SELECT COUNT(*) FROM edit_track"), 0);
}

TEST_F(EditCommands, AClipShowsItsTakesFileUntilTheTakeIsGone) {
  std::string shot = add_shot(add_episode(1), 1);
  add_take(shot, "take-a", "p/shots/a.mp4", "7.5");
  Json with_take = clip("take-a", 0, 0.0);
  // The clip carries a file and length of its own. While the take exists they are hidden by the
  // take's values, a.mp4 and 7.5; once it is deleted they show, as own.mp4 and 3.0.
  with_take["file_path"] = "p/upload/own.mp4";
  with_take["duration_s"] = 3.0;
  // With neither a take nor a file of its own, a clip reads back with an empty path and length 0.
  Json plain = clip("gone", 0, 9.0);
  save({with_take, plain}, Json::array());

  Json got = timeline();
  EXPECT_EQ(got["clips"][0]["file_path"], "p/shots/a.mp4");
  EXPECT_EQ(got["clips"][0]["src_duration"], 7.5);
  EXPECT_EQ(got["clips"][1]["file_path"], "");
  EXPECT_EQ(got["clips"][1]["src_duration"], 0.0);

  // The timeline is not saved again after this, so the choice between the take and the clip's own
  // values is made on each read.
  sql_exec("DELETE FROM take WHERE id='take-a'");
  got = timeline();
  EXPECT_EQ(got["clips"][0]["file_path"], "p/upload/own.mp4");
  EXPECT_EQ(got["clips"][0]["src_duration"], 3.0);
}

TEST_F(EditCommands, EverySaveGivesNewIds) {
  save(Json::array({clip("", 0, 0.0)}), Json::array());
  Json first = timeline();
  save(Json::array({clip("", 0, 0.0)}), Json::array());
  // Rows are replaced and not updated, so an id read earlier cannot be used to find a clip after
  // another save.
  EXPECT_NE(timeline()["clips"][0]["id"], first["clips"][0]["id"]);
}

class AutoImport : public EditFixture {
 protected:
  Json fill() { return ok("edit_auto_import", {{"projectId", project_id}}); }
};

TEST_F(AutoImport, TakesLieEndToEndOnTrackZeroInStoryOrder) {
  std::string ep1 = add_episode(1), ep2 = add_episode(2);
  // Episode 2's shot is added first and shot 10 before shot 3: the order comes from the numbers.
  shot_with_take(ep2, 1, "t-ep2", "p/e2.mp4", "2.5");
  // add_shot writes the number as the text order_key, where "10" sorts before "3". The expected
  // order therefore holds only if shots are sorted by number.
  shot_with_take(ep1, 10, "t-10", "p/s10.mp4", "5");
  std::string s3 = add_shot(ep1, 3);
  add_take(s3, "t-old", "p/old.mp4", "9", 1);
  add_take(s3, "t-new", "p/new.mp4", "5.0", 2);  // the newest .mp4 take when none is selected
  add_take(s3, "t-png", "p/newest.png", "1", 3);

  Json got = fill();
  ASSERT_EQ(got["clips"].size(), 3u);
  // Shot 3 and shot 10 last 5 s each, so the clips start at 0, 5 and 10, the last being episode
  // 2's.
  EXPECT_EQ(starts(got), (std::vector<double>{0.0, 5.0, 10.0}));
  std::vector<std::string> takes;
  for (const auto& c : got["clips"]) {
    takes.push_back(c["take_id"]);
    EXPECT_EQ(c["track"], 0);
    EXPECT_TRUE(c["out_s"].is_null());
    EXPECT_EQ(c["transition"], "none");
    EXPECT_EQ(c["kind"], "av");
  }
  EXPECT_EQ(takes, (std::vector<std::string>{"t-new", "t-10", "t-ep2"}));
  // These keys are the start times with leading zeros and two decimals, not the running numbers
  // that a save writes.
  EXPECT_EQ(sql_text("SELECT group_concat(order_key, ',') FROM (SELECT order_key FROM edit_clip ORDER BY start_s)"),
            "00000.00,00005.00,00010.00");
  EXPECT_EQ(got["tracks"], Json::array({track(0, "video")}));
}

TEST_F(AutoImport, LengthsOfUnknownTinyAndUnusableTakes) {
  std::string ep = add_episode(1);
  // An unknown length takes up 5 seconds, so the next clip starts at 5.0. That one lasts 0.04 s
  // but gets at least 0.1 s, which puts the last clip at 5.1.
  shot_with_take(ep, 1, "t-null", "p/a.mp4", "NULL");
  shot_with_take(ep, 2, "t-tiny", "p/b.mp4", "0.04");
  // A selected take that is no .mp4, or is gone, gives no clip, even with other .mp4 takes.
  std::string s3 = add_shot(ep, 3);
  add_take(s3, "t-other", "p/c.mp4", "3");
  // Created at 0, this take is the oldest of its shot, so only the selection can bring it into
  // play. It is no .mp4, and the import must not fall back to t-other.
  select_take(s3, add_take(s3, "t-mov", "p/c.mov", "3", 0));
  std::string s4 = add_shot(ep, 4);
  add_take(s4, "t-fine", "p/d.mp4", "3");
  // The selected id has no take row, as after a deletion. The shot is skipped although t-fine
  // could be used.
  select_take(s4, "t-deleted");
  shot_with_take(ep, 5, "t-last", "p/e.mp4", "7.25");

  Json got = fill();
  EXPECT_EQ(starts(got), (std::vector<double>{0.0, 5.0, 5.1}));
  EXPECT_EQ(got["clips"][0]["src_duration"], 0.0);  // its length stays unknown to readers
  EXPECT_EQ(got["clips"][2]["take_id"], "t-last");
}

TEST_F(AutoImport, EveryClipIsReplacedAndOtherTracksStayEmpty) {
  std::string ep = add_episode(1);
  shot_with_take(ep, 1, "t1", "p/a.mp4", "5");
  Json music = clip("", -1, 0.0);
  music["kind"] = "audio";
  Json sub = clip("", 1, 0.0);
  sub["kind"] = "subtitle";
  // Three clips on three tracks, of which the import keeps none. The track rows themselves must
  // remain, including the unusual audio kind and the lock on track 0.
  save({music, sub, clip("t1", 0, 3.0)}, {track(-1, "audio"), track(0, "audio", 1, 0), track(1, "subtitle")});

  Json first = fill();
  EXPECT_EQ(first["clips"].size(), 1u);
  EXPECT_EQ(first["clips"][0]["start_s"], 0.0);
  // An existing track 0 keeps its kind and flags.
  EXPECT_EQ(first["tracks"], Json::array({track(-1, "audio"), track(0, "audio", 1, 0), track(1, "subtitle")}));

  Json second = fill();
  // A second import builds the clips anew and does not add to the first: still the same take,
  // under another id.
  EXPECT_NE(second["clips"][0]["id"], first["clips"][0]["id"]);
  EXPECT_EQ(second["clips"][0]["take_id"], "t1");
}

TEST_F(AutoImport, AProjectWithoutTakesEndsEmptyWithTrackZero) {
  save(Json::array({clip("", 0, 0.0)}), Json::array());
  add_shot(add_episode(1), 1);
  Json got = fill();
  EXPECT_EQ(got, Json({{"clips", Json::array()}, {"tracks", Json::array({track(0, "video")})}}));
  // Unlike a plain read, the import stores the track 0 row even when it finds nothing to place.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM edit_track WHERE project_id='" + project_id + "'"), 1);
}

// Saved through the command-line tool and read back by a second run of it:
// every field of every clip survives, in both input forms.
TEST(EditRoundTrip, FiveHundredClipsSaveAndLoadBackEqual) {
  // Each call below runs the tool anew, so what edit_get returns was stored by the earlier run and
  // not kept in memory.
  VistoraCall call;
  ProcessOutput created = call({"project_create", Json({{"input", {{"title", "五百"}}}}).dump()});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const std::string project = Json::parse(created.out)["id"];
  Json clips = Json::array();
  std::vector<Json> expected;
  const char* kinds[] = {"av", "audio", "text", "mosaic", "subtitle"};
  const char* transitions[] = {"none", "fade", "dissolve", "slideleft", "slideright", "zoomin"};
  // Fields cycle with different periods to vary their combinations. Clip 7, for example, is a text
  // clip on track 2 that starts at 3.625 with out_s 1.007 and the fade transition, and it is sent
  // as an array.
  for (int i = 0; i < 500; ++i) {
    double start = i * 0.5 + 0.125;
    std::optional<double> out = i % 3 == 0 ? std::nullopt : std::optional<double>(1.0 + i / 1000.0);
    std::string kind = kinds[i % 5];
    std::string text = kind == "subtitle" ? "第" + std::to_string(i) + "句\n第二行" : kind == "text" ? R"({"content":"标题"})" : "";
    std::string file = i % 4 == 0 ? "" : project + "/upload/" + std::to_string(i) + ".mp4";
    Json out_json = out ? Json(*out) : Json(nullptr);
    // The order is that of the array form, in which position alone names a field. Many of these
    // fractions have no exact binary form, so equality at the end means that no digit was lost on
    // the way through JSON and storage.
    Json values = Json::array({"take-" + std::to_string(i % 7), file, i * 0.25, i % 4 - 1, start, i * 0.01, out_json,
                               transitions[i % 6], 0.25 + (i % 5) * 0.1, (i % 11) / 10.0, i % 2, kind, text,
                               (i % 10) / 10.0, 1.0 - (i % 10) / 10.0});
    // Half as arrays, half as objects: the reader takes both.
    if (i % 2) {
      clips.push_back(values);
    } else {
      Json obj = {{"take_id", values[0]},  {"file_path", values[1]}, {"duration_s", values[2]}, {"track", values[3]},
                  {"start_s", values[4]},  {"in_s", values[5]},      {"out_s", values[6]},      {"transition", values[7]},
                  {"transition_dur", values[8]}, {"volume", values[9]}, {"muted", values[10]},   {"kind", values[11]},
                  {"text", values[12]},    {"pos_x", values[13]},    {"pos_y", values[14]}};
      clips.push_back(obj);
    }
    // The reply calls the length src_duration where the input says duration_s. No take with these
    // ids exists, so the clip's own file and length are expected back.
    Json row = {{"take_id", values[0]},        {"file_path", values[1]},   {"src_duration", values[2]},
                {"track", values[3]},          {"start_s", values[4]},     {"in_s", values[5]},
                {"out_s", values[6]},          {"transition", values[7]},  {"transition_dur", values[8]},
                {"volume", values[9]},         {"muted", values[10]},      {"kind", values[11]},
                {"text", values[12]},          {"pos_x", values[13]},      {"pos_y", values[14]}};
    expected.push_back(row);
  }
  Json tracks = {track(-1, "audio", 0, 1), track(0, "video"), track(1, "video", 1, 0), track(2, "subtitle")};
  Json args = {{"projectId", project}, {"clips", clips}, {"tracks", tracks}};
  ProcessOutput saved = call({"edit_save", args.dump()});
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;

  ProcessOutput loaded = call({"edit_get", Json({{"projectId", project}}).dump()});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  Json got = Json::parse(loaded.out);
  EXPECT_EQ(got["tracks"], tracks);
  ASSERT_EQ(got["clips"].size(), 500u);
  // Clips come back by track, then start; sort the expectation the same way.
  std::stable_sort(expected.begin(), expected.end(), [](const Json& a, const Json& b) {
    return std::pair(a["track"].get<int64_t>(), a["start_s"].get<double>()) <
           std::pair(b["track"].get<int64_t>(), b["start_s"].get<double>());
  });
  for (size_t i = 0; i < expected.size(); ++i) {
    Json c = got["clips"][i];
    EXPECT_TRUE(is_uuid_v7(c["id"].get<std::string>()));
    // The id is generated on saving and cannot be predicted. Its form is checked above, and it is
    // removed so that the rest can be compared as one value.
    c.erase("id");
    ASSERT_EQ(c, expected[i]) << i;
  }
}

}  // namespace
}  // namespace vistora
