/*
 * Checks the timeline's clips, tracks and inputs on their way from SQLite rows and JSON to typed
 * values and back to JSON text. The row tests insert into a test database, map the first row of a
 * query to a value and compare its JSON exactly. The input tests start from a small valid JSON
 * value, change it and check what is accepted, which defaults fill the gaps and how a refusal is
 * worded.
 */
#include "records/timeline.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsTimelineRow : public RowDbTest {
 protected:
  void SetUp() override {
    RowDbTest::SetUp();
    // The insert leaves out start_s, transition, pos_y and others, so the values the first test
    // expects for them come from no line here.
    exec("INSERT INTO edit_clip (id, project_id, order_key, take_id, created_at, track, kind, text, duration_s) "
         "VALUES ('c1', 'p1', '000001', '', 1, 2, 'subtitle', '你好', 10.0);"
         "INSERT INTO edit_track (project_id, idx, kind) VALUES ('p1', -1, 'audio');");
  }
  // CAST keeps src_duration a REAL, as the reader refuses an SQLite integer there.
  static constexpr const char* kClipQuery =
      "SELECT c.id, c.take_id, c.file_path, CAST(c.duration_s AS REAL) AS src_duration, c.track, c.start_s, "
      "c.in_s, c.out_s, c.transition, c.transition_dur, c.volume, c.muted, c.kind, c.text, c.pos_x, c.pos_y "
      "FROM edit_clip c ORDER BY c.track, c.start_s";
};

TEST_F(RecordsTimelineRow, SubtitleClipWritesFloatsWithFractionsAndNullOut) {
  auto clip = first_row<EditClip>(kClipQuery);
  ASSERT_TRUE(clip.ok()) << clip.error().detail;
  // Whole seconds keep their fraction, 10.0 and not 10, while track and muted stay plain integers;
  // out_s was not set and comes out as null.
  EXPECT_EQ(json_dump(clip->to_json()),
            R"({"id":"c1","take_id":"","file_path":"","src_duration":10.0,"track":2,"start_s":0.0,"in_s":0.0,)"
            R"("out_s":null,"transition":"none","transition_dur":0.5,"volume":1.0,"muted":0,"kind":"subtitle",)"
            R"("text":"你好","pos_x":0.5,"pos_y":0.88})");
}

TEST_F(RecordsTimelineRow, TrackReadsNegativeIndexAndRefusesIntegerForFloat) {
  auto track = first_row<EditTrack>("SELECT idx, kind, locked, muted FROM edit_track");
  ASSERT_TRUE(track.ok()) << track.error().detail;
  EXPECT_EQ(json_dump(track->to_json()), R"({"idx":-1,"kind":"audio","locked":0,"muted":0})");
  // The literal 3 has SQLite type integer, so the read fails with a database error instead of
  // turning it into 3.0.
  auto wrong = first_row<EditClip>(
      "SELECT id, take_id, file_path, 3 AS src_duration, track, start_s, in_s, out_s, transition, "
      "transition_dur, volume, muted, kind, text, pos_x, pos_y FROM edit_clip");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, code::DB);
}

TEST(RecordsTimelineWriters, EmptyTimelineTextClipAndImport) {
  EXPECT_EQ(json_dump(Timeline{}.to_json()), R"({"clips":[],"tracks":[]})");
  EditClip text_clip;
  text_clip.kind = "text";
  text_clip.text = R"({"content":"标题","size":0.06})";
  text_clip.out_s = 4;
  auto written = json_dump(Timeline{{text_clip}, {EditTrack{0, "video", 1, 0}}}.to_json());
  EXPECT_NE(written.find(R"("out_s":4.0)"), std::string::npos) << written;
  // A text clip's settings are themselves JSON kept in a string, so their quotes come out escaped
  // and not as a nested object.
  EXPECT_NE(written.find(R"("text":"{\"content\":\"标题\",\"size\":0.06}")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("tracks":[{"idx":0,"kind":"video","locked":1,"muted":0}])"), std::string::npos);
  EXPECT_EQ(json_dump(ImportedMedia{"p1/m.mp4", 12}.to_json()), R"({"file_path":"p1/m.mp4","duration":12.0})");
  EditClip infinite;
  // JSON has no infinity, so null is written.
  infinite.in_s = std::numeric_limits<double>::infinity();
  EXPECT_NE(json_dump(infinite.to_json()).find(R"("in_s":null)"), std::string::npos);
}

// Holds six of the fifteen fields; the nine others have defaults, which the next test checks one
// by one.
constexpr const char* kLeastClip =
    R"({"take_id":"k","track":0,"start_s":1.5,"in_s":0,"transition":"fade","transition_dur":0.5})";

TEST(RecordsClipInput, AbsentKeysTakeTheDefaults) {
  auto clip = read_ok(ClipInput::from_json(*json_parse(kLeastClip)));
  EXPECT_EQ(clip.file_path, "");
  EXPECT_EQ(clip.text, "");
  EXPECT_EQ(clip.duration_s, 0.0);
  EXPECT_FALSE(clip.out_s);
  EXPECT_EQ(clip.volume, 1.0);
  EXPECT_EQ(clip.muted, 0);
  EXPECT_EQ(clip.kind, default_clip_kind());
  EXPECT_EQ(clip.pos_x, 0.5);
  EXPECT_EQ(clip.pos_y, 0.88);
  // In an array the fields go by position: the third is duration_s, here 3, and what follows the
  // ninth takes its default.
  auto nine = read_ok(ClipInput::from_json(*json_parse(R"(["k","f.mp4",3,1,2,0,null,"none",0.5])")));
  EXPECT_EQ(nine.kind, "av");
  EXPECT_EQ(nine.volume, 1.0);
  EXPECT_EQ(nine.pos_y, 0.88);
  EXPECT_EQ(nine.duration_s, 3.0);
}

TEST(RecordsClipInput, ReadsAndRefusesByTheFieldRules) {
  struct Case {
    const char* change;  // merged into the least clip
    bool accepted;
  };
  // A whole number may fill a float field, but 1.0 may not fill an integer one.
  const Case cases[] = {
      {R"({"take_id":""})", true},
      {R"({"muted":1})", true},
      {R"({"start_s":3})", true},
      {R"({"out_s":null})", true},
      {R"({"out_s":2.5})", true},
      {R"({"duration_s":1e1})", true},
      {R"({"take_id":null})", false},
      {R"({"muted":true})", false},
      {R"({"track":1.0})", false},
      {R"({"track":1.5})", false},
      {R"({"kind":null})", false},
      {R"({"volume":null})", false},
      {R"({"text":null})", false},
      {R"({"start_s":"3"})", false},
  };
  for (const auto& c : cases) {
    Json input = *json_parse(kLeastClip);
    // update sets the key even to null, so a null is a value to refuse and not an absent key: kind
    // may be left out but not null.
    input.update(*json_parse(c.change));
    EXPECT_EQ(ClipInput::from_json(input).ok(), c.accepted) << c.change;
  }
  Json without_take = *json_parse(kLeastClip);
  without_take.erase("take_id");
  EXPECT_EQ(ClipInput::from_json(without_take).error(), "missing field `take_id`");
  Json whole_start = *json_parse(kLeastClip);
  whole_start["start_s"] = 3;
  EXPECT_EQ(json_dump(Json(read_ok(ClipInput::from_json(whole_start)).start_s)), "3.0");
}

// The message names the full fifteen even though nine are enough; sixteen are refused too.
TEST(RecordsClipInput, ArraysHoldNineToFifteenElements) {
  EXPECT_EQ(ClipInput::from_json(*json_parse(R"(["k","",0,1,2,0,null,"none"])")).error(),
            "invalid length 8, expected struct ClipInput with 15 elements");
  EXPECT_FALSE(
      ClipInput::from_json(*json_parse(R"(["k","",0,1,2,0,null,"none",0.5,1,0,"av","",0.5,0.88,1])")).ok());
  auto fifteen =
      read_ok(ClipInput::from_json(*json_parse(R"(["k","",0,1,2,0,4,"none",0.5,0.3,1,"audio","x",0.1,0.2])")));
  EXPECT_EQ(fifteen.kind, "audio");
  EXPECT_EQ(fifteen.muted, 1);
  EXPECT_EQ(*fifteen.out_s, 4.0);
  EXPECT_EQ(fifteen.pos_y, 0.2);
}

// No default fills in a missing locked or a short array, and false does not count as 0.
TEST(RecordsTrackInput, EveryFieldIsRequired) {
  struct Case {
    const char* input;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"idx":-1,"kind":"audio","locked":0,"muted":1})", true},
      {R"([0,"video",0,0])", true},
      {R"({"idx":0,"kind":"video","muted":0})", false},
      {R"({"idx":0,"kind":"video","locked":false,"muted":0})", false},
      {R"({"idx":0,"kind":null,"locked":0,"muted":0})", false},
      {R"([0,"video",0])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TrackInput::from_json(*json_parse(c.input)).ok(), c.accepted) << c.input;
  EXPECT_EQ(TrackInput::from_json(*json_parse(R"([0,"video",0])")).error(),
            "invalid length 3, expected struct TrackInput with 4 elements");
}

}  // namespace
}  // namespace vistora
