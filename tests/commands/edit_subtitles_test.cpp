/*
 * Checks the two ways of filling the timeline with subtitles: from the dialogue written in the
 * shots, and from speech recognised in the mixed sound. A test saves a timeline, runs the command
 * and reads the subtitle clips back from the reply. The dialogue tests need only database rows,
 * while the speech tests sign in to a fake cloud service, use a private temporary folder and run
 * either the real ffmpeg or a script in its place. Several failure tests read the timeline before
 * and after, to show that a failed run changes nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/edit_fixture.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/fake_program.hpp"
#include "support/run_process.hpp"
#include "support/scoped_env.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

Json track(int64_t idx, const std::string& kind, int muted = 0) {
  return {{"idx", idx}, {"kind", kind}, {"locked", 0}, {"muted", muted}};
}

// Sets no out_s, so the clip runs to the end of its source and the take's length decides how much
// time the subtitles share.
Json clip(const std::string& take_id, int64_t track, double start, const std::string& kind = "av") {
  return {{"take_id", take_id}, {"track", track},          {"start_s", start}, {"in_s", 0.0},
          {"transition", "none"}, {"transition_dur", 0.5}, {"kind", kind}};
}

// Stands for a subtitle left from earlier. It sits on track 5, away from the tracks where the
// tests expect new ones, so a survivor would be noticed.
Json subtitle(double start, const std::string& text) {
  Json c = clip("", 5, start, "subtitle");
  c["text"] = text;
  c["out_s"] = 1.0;
  return c;
}

// Appends whole strings, so multi-byte characters stay intact and n counts characters when s is a
// single one.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A subtitle reduced to what the tests compare. The length is the clip's out_s, which equals its
// duration as long as in_s is 0.
struct Sub {
  double start, length;
  std::string text;
  bool operator==(const Sub&) const = default;
};
// Lets GoogleTest print a readable value when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Sub& s) { return o << s.start << "+" << s.length << " " << s.text; }

// Keeps the order of the timeline. Times are rounded to milliseconds because sums such as 4.5 +
// 1.1 need not equal the literal 5.6 exactly in binary.
std::vector<Sub> subtitles(const Json& timeline) {
  std::vector<Sub> out;
  for (const auto& c : timeline["clips"])
    if (c["kind"] == "subtitle")
      out.push_back({std::round(c["start_s"].get<double>() * 1000) / 1000,
                     std::round(c["out_s"].get<double>() * 1000) / 1000, c["text"]});
  return out;
}

class DialogueSubtitles : public EditFixture {
 protected:
  Json generate() { return ok("edit_gen_subtitles", {{"projectId", project_id}}); }
};

// The speaker's name before the colon is dropped, which leaves 10 + 30 characters, punctuation
// included. The run of 30 is cut at 22, giving pieces of 10, 22 and 8. Each takes its share of the
// clip's 2 seconds: 10/40 is 0.5 s, 22/40 is 1.1 s and 8/40 is 0.4 s, laid end to end from 4.0.
TEST_F(DialogueSubtitles, PiecesShareTheClipBySize) {
  std::string ep = add_episode(1);
  std::string s1 = add_shot(ep, 1, "'王五：" + repeat("好", 9) + "。" + repeat("字", 30) + "'");
  add_take(s1, "t1", "p/a.mp4", "2");
  // Dialogue of blanks alone yields no subtitle, so the clip at 6.0 adds nothing.
  std::string s2 = add_shot(ep, 2, "'   '");
  add_take(s2, "t2", "p/b.mp4", "3");
  // The same take also lies on an audio track at 0.0. Nothing is expected there, so its dialogue
  // is not written twice, and the old subtitle has to disappear.
  save(Json::array({clip("t1", 0, 4.0), clip("t2", 0, 6.0), clip("t1", -1, 0.0, "audio"), subtitle(0, "旧")}),
       Json::array({track(-1, "audio"), track(0, "video"), track(1, "video")}));

  Json got = generate();
  std::vector<Sub> expected{{4.0, 0.5, repeat("好", 9) + "。"}, {4.5, 1.1, repeat("字", 22)}, {5.6, 0.4, repeat("字", 8)}};
  EXPECT_EQ(subtitles(got), expected);
  // No subtitle track yet: one above the highest.
  EXPECT_EQ(got["tracks"].back(), track(2, "subtitle"));
  for (const auto& c : got["clips"])
    if (c["kind"] == "subtitle") EXPECT_EQ(c["track"], 2);
  // The new subtitles are numbered from zero on their own and do not continue the keys of the
  // other clips.
  EXPECT_EQ(sql_text("SELECT group_concat(order_key, ',') FROM (SELECT order_key FROM edit_clip WHERE kind='subtitle' "
                     "ORDER BY order_key)"),
            "000000,000001,000002");

  // Again: the same pieces with new ids; the track is found by its kind now.
  Json again = generate();
  EXPECT_EQ(subtitles(again), expected);
  // Three saved tracks and one for subtitles; a second run must not add a fifth.
  EXPECT_EQ(again["tracks"].size(), 4u);
}

// Twenty pieces in 2 seconds would get 0.1 s each and are raised to 0.3 s. The last then starts at
// 19 * 0.3 = 5.7, so the subtitles may run past the end of their clip.
TEST_F(DialogueSubtitles, ManyShortPiecesLastAtLeastAThirdOfASecond) {
  std::string shot = add_shot(add_episode(1), 1, "'" + repeat("啊！", 20) + "'");
  add_take(shot, "t1", "p/a.mp4", "2");
  save(Json::array({clip("t1", 0, 0.0)}), Json::array({track(0, "video")}));
  auto subs = subtitles(generate());
  ASSERT_EQ(subs.size(), 20u);
  EXPECT_EQ(subs.back().start, 5.7);
  EXPECT_EQ(subs.back().length, 0.3);
}

TEST_F(DialogueSubtitles, WithoutTrackRowsSubtitlesGoAboveTheVideoTrack) {
  std::string shot = add_shot(add_episode(1), 1, "'你好。'");
  add_take(shot, "t1", "p/a.mp4", "2");
  save(Json::array({clip("t1", 0, 0.0)}), Json::array());
  Json got = generate();
  // With no rows saved, the default video track 0 is counted as present, and the subtitle track is
  // placed at 1.
  EXPECT_EQ(got["tracks"], Json::array({track(0, "video"), track(1, "subtitle")}));
  EXPECT_EQ(got["clips"][1]["track"], 1);
  EXPECT_EQ(got["clips"][0]["track"], 0);
}

TEST_F(DialogueSubtitles, NoDialogueFailsAndKeepsTheOldSubtitles) {
  std::string shot = add_shot(add_episode(1), 1, "NULL");
  add_take(shot, "t1", "p/a.mp4", "2");
  save(Json::array({clip("t1", 0, 0.0), subtitle(1, "旧字幕")}), Json::array({track(0, "video")}));
  Json before = timeline();
  EXPECT_EQ(fails("edit_gen_subtitles", {{"projectId", project_id}}),
            Json({{"code", "E_PARAM"}, {"detail", "没有可用于生成字幕的台词"}}));
  // The comparison includes the clip ids, so even rewriting the same clips would fail here.
  EXPECT_EQ(timeline(), before);
}

class SpeechSubtitles : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    fs::create_directories(tmp);
    // The app must be pointed at the fake cloud and hold a signed-in account's tokens before a
    // test asks for recognition.
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());
    auto pair = cloud.service().sign_in("asr@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  // A media file made by the real media tool: picture and, when `with_sound`, a tone.
  void make_media(const std::string& rel, bool with_sound, double seconds = 2) {
    fs::path file = app->state.media_dir / rel;
    fs::create_directories(file.parent_path());
    std::string d = std::to_string(seconds);
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=" + d + ":size=32x32:rate=10"};
    if (with_sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=duration=" + d, "-shortest"});
    argv.insert(argv.end(), {"-y", file.string()});
    ProcessOutput made = run_process(argv);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // The empty take id makes the clip rely on its own file and length, so these tests need no shots
  // or takes.
  Json media_clip(const std::string& file, int64_t track, double start, int muted = 0) {
    Json c = clip("", track, start);
    c["file_path"] = file;
    c["duration_s"] = 2.0;
    c["muted"] = muted;
    return c;
  }
  // Uses call and not ok, because some tests expect a timeline and others an error, and both
  // arrive in the value.
  Json recognize() { return call("edit_gen_subtitles_asr", {{"projectId", project_id}}).value; }
  bool tmp_empty() { return fs::is_empty(tmp); }
  // The audio the last recognition request pointed at.
  std::string recognized_audio() {
    for (const auto& r : cloud.requests())
      if (r.path == "/v1/ai/subtitle") return cloud.service().stored_file(r.json()["audio_url"]).value_or("");
    return "";
  }

  fakecloud::FakeCloud cloud;
  // Must stay declared before tmpdir, which reads it during construction. Both are set before
  // SetUp runs, where the folder itself is created.
  fs::path tmp = dir.path() / "tmp";
  ScopedEnv tmpdir{"TMPDIR", tmp.c_str()};
};

// Each clip is silent for its own reason: the first is muted itself, the second lies on a muted
// track, and text and subtitles carry no sound. The script would leave the marker file if it were
// started.
TEST_F(SpeechSubtitles, NothingAudibleFailsBeforeTheToolRuns) {
  fs::path marker = dir.path() / "ran";
  fs::path folder = dir.path() / "tool";
  write_fake_program(folder, "ffmpeg", "touch '" + marker.string() + "'");
  app->media_tool = std::make_shared<MediaTool>(std::vector<fs::path>{folder});
  Json text = clip("", 1, 0.0, "text");
  save(Json::array({media_clip("p/a.mp4", 0, 0, 1), media_clip("p/b.mp4", 2, 0), text, subtitle(0, "旧")}),
       Json::array({track(0, "video"), track(2, "audio", 1)}));
  EXPECT_EQ(recognize(), Json({{"code", "E_PARAM"}, {"detail", "时间线没有可识别的音频"}}));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(cloud.requests().size(), 0u);
}

TEST_F(SpeechSubtitles, TheMixIsMonoSixteenKilohertzAndCuesBecomeSubtitles) {
  make_media("p/voice.mp4", true);
  make_media("p/silent.mp4", false);  // no audio stream: left out of the mix, not failing it
  // The voice starts at 1.0 and lasts 2 s, so the mix is about 3 s long: one full cue from 0 to 2
  // and a second of about 1 s.
  save(Json::array({media_clip("p/voice.mp4", 0, 1.0), media_clip("p/silent.mp4", 1, 0.0), subtitle(0, "旧")}),
       Json::array({track(0, "video"), track(1, "video")}));
  Json got = recognize();
  ASSERT_TRUE(got.contains("clips")) << got;
  // fakecloud makes one cue per two seconds of the mix: 3 s and the encoder's padding.
  auto subs = subtitles(got);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (Sub{0, 2, "第1句台词"}));
  EXPECT_EQ(subs[1].start, 2);
  EXPECT_NEAR(subs[1].length, 1.0, 0.2);
  EXPECT_EQ(subs[1].text, "第2句台词");
  EXPECT_EQ(got["tracks"].back(), track(2, "subtitle"));

  std::string audio = recognized_audio();
  ASSERT_FALSE(audio.empty());
  fs::path copy = dir.path() / "mix.mp3";
  std::ofstream(copy, std::ios::binary) << audio;
  // Without an output file ffmpeg describes the input on stderr and exits with an error, so only
  // the text is checked and not the exit code.
  ProcessOutput probe = run_process({"ffmpeg", "-hide_banner", "-i", copy.string()});
  EXPECT_NE(probe.err.find("Audio: mp3, 16000 Hz, mono"), std::string::npos) << probe.err;
  EXPECT_TRUE(tmp_empty());
}

// The first cue is trimmed to 40 characters over 4 seconds. Two lines of 15 fit at once, so the
// first piece holds 30 characters and gets 30/40 of the time, 3 s from 1.0; the other 10 get 1 s
// from 4.0. A cue without duration is shown for 0.4 s. Blank text, missing text and entries that
// are no object are skipped.
TEST_F(SpeechSubtitles, CuesAreCutToTheFramesLines) {
  make_media("p/voice.mp4", true);
  save(Json::array({media_clip("p/voice.mp4", 0, 0.0)}), Json::array({track(0, "video")}));
  Json cues = Json::array({
      {{"start_ms", 1000}, {"end_ms", 5000}, {"text", " " + repeat("说", 40) + " "}},
      {{"start_ms", 1500.0}, {"end_ms", 1500}, {"text", "浮点开始"}},  // a float start reads as 0
      {{"start_ms", 7000}, {"end_ms", 7000}, {"text", "短"}},
      {{"start_ms", 0}, {"end_ms", 100}, {"text", "  "}},
      {{"start_ms", 0}, {"end_ms", 100}},
      "not a cue",
  });
  cloud.script("POST", "/v1/ai/subtitle", fakecloud::Reply::json(200, {{"cues", cues}}));
  // Read back by start.
  std::vector<Sub> expected{{0, 1.5, "浮点开始"},
                            {1, 3, repeat("说", 15) + "\n" + repeat("说", 15)},
                            {4, 1, repeat("说", 10)},
                            {7, 0.4, "短"}};
  EXPECT_EQ(subtitles(recognize()), expected);

  // The wider frame allows longer lines, so the same 40 characters stay in one piece for the whole
  // 4 seconds.
  sql_exec("UPDATE project SET aspect_ratio='16:9'");
  cloud.script("POST", "/v1/ai/subtitle", fakecloud::Reply::json(200, {{"cues", Json::array({cues[0]})}}));
  EXPECT_EQ(subtitles(recognize()), (std::vector<Sub>{{1, 4, repeat("说", 40)}}));
}

TEST_F(SpeechSubtitles, NoCuesOrNoAccountKeepTheOldSubtitles) {
  make_media("p/voice.mp4", true);
  save(Json::array({media_clip("p/voice.mp4", 0, 0.0), subtitle(0, "旧")}), Json::array({track(0, "video")}));
  Json before = timeline();

  // An empty list, a value that is no list and a missing key are all answered as "no speech
  // found".
  for (Json reply : {Json({{"cues", Json::array()}}), Json({{"cues", "x"}}), Json::object()}) {
    cloud.script("POST", "/v1/ai/subtitle", fakecloud::Reply::json(200, reply));
    EXPECT_EQ(recognize(), Json({{"code", "E_PARAM"}, {"detail", "语音识别未返回字幕(可能无人声)"}})) << reply;
  }
  tokens->clear();
  EXPECT_EQ(recognize()["code"], "E_NOT_LOGGED_IN");
  EXPECT_EQ(timeline(), before);
  EXPECT_TRUE(tmp_empty());
}

TEST_F(SpeechSubtitles, AFailingMixReportsTheToolsLastLines) {
  fs::path folder = dir.path() / "tool";
  write_fake_program(folder, "ffmpeg", "for i in 1 2 3 4 5 6; do echo \"line $i\" >&2; done; exit 1");
  app->media_tool = std::make_shared<MediaTool>(std::vector<fs::path>{folder});
  // The file is never created, which does not matter because the script fails without reading its
  // input.
  save(Json::array({media_clip("p/voice.mp4", 0, 0.0)}), Json::array());
  // Only the last four of the six lines are reported, newest first.
  EXPECT_EQ(recognize(),
            Json({{"code", "E_FFMPEG"}, {"detail", "音频合成失败: line 6 | line 5 | line 4 | line 3"}}));
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 0u);
  EXPECT_TRUE(tmp_empty());
}

// On a full disk the tool reports that it could not finish the mix, yet ends
// with 0: the cut mix is never sent, and the subtitles stay as they were.
TEST_F(SpeechSubtitles, AMixTheToolCouldNotFinishFailsAndKeepsTheSubtitles) {
  fs::path folder = dir.path() / "tool";
  // The loop leaves the last argument, the output path, in out. A few bytes are written there, so
  // the mix exists and is not empty, and the final echo makes the script end with 0. Only the
  // messages on stderr reveal the failure.
  write_fake_program(folder, "ffmpeg",
                     "for a; do out=$a; done\n"
                     "case $out in *.mp3) printf 'cut' > \"$out\";; esac\n"
                     "echo \"Error writing trailer of $out: No space left on device\" >&2\n"
                     "echo \"Error closing file $out: No space left on device\" >&2\n");
  app->media_tool = std::make_shared<MediaTool>(std::vector<fs::path>{folder});
  save(Json::array({media_clip("p/voice.mp4", 0, 0.0), subtitle(0, "旧")}), Json::array({track(0, "video")}));
  Json before = timeline();
  Json got = recognize();
  // The defaults make an unexpected timeline reply fail the comparison instead of throwing on a
  // missing key.
  EXPECT_EQ(got.value("code", ""), "E_FFMPEG") << got;
  EXPECT_NE(got.value("detail", "").find("No space left on device"), std::string::npos) << got;
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 0u);
  EXPECT_EQ(timeline(), before);
  EXPECT_TRUE(tmp_empty());
}

}  // namespace
}  // namespace vistora
