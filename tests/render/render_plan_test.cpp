/*
 * Checks plan_export, which turns timeline clips and tracks into ffmpeg filter graphs, one for
 * each run, together with the small functions that size frames, fades and runs. The fixture's
 * plan() supplies an empty media folder, made-up fonts and a TMPDIR of its own, so temp_is_empty()
 * shows whether a folder was left behind. Tests search the graph text for the pieces they are
 * about, which labels such as [v0s1] or [a0] tie together. Expected numbers follow from 30 frames
 * and 44100 samples a second, or 1470 samples a frame.
 */
#include "render/render_plan.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// decrease keeps the whole picture inside 720x1280 and pad then centres it, so pictures of any
// shape reach concat and overlay with one size.
const std::string kFit720 =
    "scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/2,setsar=1";

// in and out are points in the source, so the time on the timeline is out - in: start 5, in 1 and
// out 4 show from 5 to 8 s.
EditClip media(std::string file, int64_t track, double start, double in, double out, std::string transition = "none",
               double transition_dur = 0.5) {
  EditClip c;
  c.file_path = std::move(file);
  c.track = track;
  c.start_s = start;
  c.in_s = in;
  c.out_s = out;
  c.transition = std::move(transition);
  c.transition_dur = transition_dur;
  c.volume = 1.0;
  c.kind = "av";
  c.pos_x = 0.5;
  c.pos_y = 0.88;
  return c;
}

EditClip overlay(std::string kind, std::string text, int64_t track, double start, double length) {
  EditClip c = media("", track, start, 0, length);
  c.kind = std::move(kind);
  c.text = std::move(text);
  return c;
}

// The style name becomes part of the path, so a graph shows which lookup gave its font. With no
// face both lookups fail, as on a machine without a fitting font.
OverlayFonts fake_fonts(std::optional<std::filesystem::path> face = std::filesystem::path("/fonts/face.ttc")) {
  return {.default_font = [face] { return face; },
          .for_style = [face](std::string_view name) -> std::optional<std::filesystem::path> {
            if (!face) return std::nullopt;
            return std::filesystem::path("/fonts/" + std::string(name) + ".ttc");
          }};
}

class RenderPlan : public ::testing::Test {
 protected:
  Result<ExportPlan> plan(std::vector<EditClip> clips, std::vector<EditTrack> tracks = {},
                          std::string aspect = "9:16", OverlayFonts fonts = fake_fonts()) {
    return plan_export({std::move(clips), std::move(tracks), std::move(aspect), 720}, media_dir.path(), fonts);
  }
  bool temp_is_empty() { return std::filesystem::is_empty(temp.path()); }

  TempDir media_dir;
  // temp must stand before tmpdir, whose initialiser reads its path; members go in reverse order,
  // so TMPDIR is restored before the folder is removed.
  TempDir temp;
  ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
};

// A dissolve from 4.5 s (frame 135) to 5 s (frame 150): three segments, the
// middle one blending the incoming clip over the outgoing one, and the sounds
// crossing in two lanes. The incoming clip is read from half a second before
// its in point, on its file's clock.
TEST_F(RenderPlan, DissolveIntoAClipThatStartsWhereTheLastEnds) {
  auto p = plan({media("a.mp4", 0, 0, 0, 5), media("b.mp4", 0, 5, 1, 4, "dissolve")});
  ASSERT_TRUE(p.ok()) << p.error().detail;
  ASSERT_EQ(p->runs.size(), 1u);
  const RenderRun& run = p->runs[0];
  // Starting the fade at 4.5 s means reading b.mp4 from 0.5 s, hence PTS-0.500000, and 3 + 0.5 s
  // make 105 frames. (N+135) puts them at their place on the timeline, so that the fade meets them
  // at 4.5 s. In the sound that time is sample 198450: there a0 starts to fade out, and the second
  // lane holds that much silence before a1. Overlapping sounds need a lane each, since concat can
  // only lay them end to end; amix then adds the lanes without lowering them.
  EXPECT_EQ(run.graph,
            "[0:v]fps=30:start_time=0," + kFit720 +
                ",format=yuv420p,tpad=stop=-1,trim=end_frame=150,setpts=(N+0)/(30*TB),segment=frames=135"
                "[v0s0][v0s1];"
                "[1:v]setpts=PTS-0.500000/TB,fps=30:start_time=0," + kFit720 +
                ",format=yuv420p,tpad=stop=-1,trim=end_frame=105,setpts=(N+135)/(30*TB),segment=frames=15"
                "[v1s1][v1s2];"
                "[v0s0]setpts=PTS-STARTPTS[s0];"
                "[v1s1]format=yuva420p,fade=t=in:st=4.500:d=0.500:alpha=1[fv1s1];"
                "[v0s1][fv1s1]overlay=eof_action=pass[ov1s1];[ov1s1]setpts=PTS-STARTPTS[s1];"
                "[v1s2]setpts=PTS-STARTPTS[s2];"
                "[s0][s1][s2]concat=n=3:v=1:a=0[vo];"
                "[0:a]aresample=44100:first_pts=0,aformat=channel_layouts=stereo,"
                "afade=t=out:ss=198450:ns=22050,apad,atrim=end_sample=220500,asetpts=N/SR/TB[a0];"
                "[1:a]asetpts=PTS-0.500000/TB,aresample=44100:first_pts=0,aformat=channel_layouts=stereo,"
                "afade=t=in:ss=0:ns=22050,apad,atrim=end_sample=154350,asetpts=N/SR/TB[a1];"
                "anullsrc=r=44100:cl=stereo,atrim=end_sample=198450[g0];"
                "[g0][a1]concat=n=2:v=0:a=1[l1];"
                "[a0][l1]amix=inputs=2:normalize=0:duration=longest,apad=whole_len=352800[ao]");
  EXPECT_EQ(p->width, 720u);
  EXPECT_EQ(p->height, 1280u);
  EXPECT_EQ(p->fps, 30u);
  EXPECT_DOUBLE_EQ(p->total, 8.0);
  EXPECT_TRUE(p->has_audio);
  EXPECT_EQ(run.first_frame, 0);
  EXPECT_EQ(run.frames, 240);
  ASSERT_EQ(run.inputs.size(), 2u);
  EXPECT_EQ(run.inputs[0].start, "");  // near a file's start it is read without a seek
  EXPECT_EQ(run.inputs[0].path, media_dir.path() / "a.mp4");
  EXPECT_EQ(run.inputs[1].start, "");
  // The plan owns the folder and a run holds only a path into it, so the plan must live until
  // ffmpeg has read the graph.
  ASSERT_TRUE(p->temp_folder);
  EXPECT_EQ(run.graph_file, p->temp_folder->path() / "graph0.txt");
  EXPECT_EQ(read_file(run.graph_file), run.graph);
}

// With an in point of 0.2 s, a fade of 0.5 s would have to read from -0.3 s. The file is delayed
// by 0.3 s instead: start_time=0 makes fps repeat the first frame from 0, and first_pts=0 fills
// the sound with silence. The length is still 3.8 + 0.5 s, 129 frames.
TEST_F(RenderPlan, AClipAtTheStartOfItsSourceHoldsItsFirstFrameThroughTheDissolve) {
  auto p = plan({media("a.mp4", 0, 0, 0, 5), media("b.mp4", 0, 5, 0.2, 4, "dissolve")});
  ASSERT_TRUE(p.ok());
  const std::string& graph = p->runs[0].graph;
  EXPECT_EQ(p->runs[0].inputs[1].start, "");
  EXPECT_NE(graph.find("[1:v]setpts=PTS+0.300000/TB,fps=30:start_time=0,"), std::string::npos) << graph;
  EXPECT_NE(graph.find(",format=yuv420p,tpad=stop=-1,trim=end_frame=129,"), std::string::npos) << graph;
  EXPECT_NE(graph.find("[1:a]asetpts=PTS+0.300000/TB,aresample=44100:first_pts=0,aformat=channel_layouts=stereo,"
                       "afade=t=in:ss=0:ns=22050,"),
            std::string::npos)
      << graph;
}

TEST_F(RenderPlan, AGapOfATenthOfASecondGivesNoFade) {
  auto p = plan({media("a.mp4", 0, 0, 0, 5), media("b.mp4", 0, 5.1, 1, 4, "dissolve")});
  ASSERT_TRUE(p.ok());
  // A gap of 0.05 s still counts as touching in TransitionFadeLengths, but 0.1 s does not. The
  // second clip then starts at its own time, 5.1 × 30 = frame 153, with no early part read for a
  // blend.
  EXPECT_EQ(p->fade_in, (std::vector<double>{0, 0}));
  const std::string& graph = p->runs[0].graph;
  EXPECT_NE(graph.find("setpts=(N+153)/(30*TB)[v1s2];"), std::string::npos) << graph;
  EXPECT_EQ(graph.find("fade=t=in"), std::string::npos);
  EXPECT_EQ(graph.find("afade"), std::string::npos);
}

TEST_F(RenderPlan, AnAudioOnlyTimelineRendersTheBlackCanvasWithTheMix) {
  auto a = media("voice.mp3", -1, 1, 0, 2);
  a.kind = "audio";
  auto p = plan({a});
  ASSERT_TRUE(p.ok());
  // The clip ends at 3 s, so the black picture has 90 frames. The sound is one second of silence,
  // 44100 samples, and two of voice, 88200; a single lane needs no amix.
  EXPECT_EQ(p->runs[0].graph,
            "color=c=black:s=720x1280:r=30,format=yuv420p,trim=end_frame=90,setpts=PTS+0/(30*TB)[k0];"
            "[k0]setpts=PTS-STARTPTS[s0];[s0]concat=n=1:v=1:a=0[vo];"
            "[0:a]aresample=44100:first_pts=0,aformat=channel_layouts=stereo,apad,atrim=end_sample=88200,asetpts=N/SR/TB[a0];"
            "anullsrc=r=44100:cl=stereo,atrim=end_sample=44100[g0];[g0][a0]concat=n=2:v=0:a=1[l0];"
            "[l0]apad=whole_len=132300[ao]");
}

TEST_F(RenderPlan, MutedClipsAndTracksLeaveTheMix) {
  auto second = media("b.mp4", 0, 2, 0, 2);
  second.muted = 1;
  auto p = plan({media("a.mp4", 0, 0, 0, 2), second, media("c.mp4", 0, 4, 0, 2)});
  ASSERT_TRUE(p.ok());
  // The mix lasts to the end of the picture, however long the last clip is silent.
  const std::string& graph = p->runs[0].graph;
  // The silence g0 fills the muted clip's two seconds, without which a2 would start at 2 s instead
  // of 4. The third clip stays a2 although there is no a1.
  EXPECT_TRUE(graph.ends_with(";[a0][g0][a2]concat=n=3:v=0:a=1[l0];[l0]apad=whole_len=264600[ao]")) << graph;
  EXPECT_NE(graph.find("[1:v]"), std::string::npos);
  EXPECT_EQ(graph.find("[1:a]"), std::string::npos);
  auto muted_last = plan({media("a.mp4", 0, 0, 0, 2), second});
  ASSERT_TRUE(muted_last.ok());
  EXPECT_TRUE(muted_last->runs[0].graph.ends_with("[a0]apad=whole_len=176400[ao]")) << muted_last->runs[0].graph;

  // A muted video track loses its sound and keeps its picture, so with the second clip muted too
  // the graph ends at [vo] and has no [ao] for the arguments to map.
  auto all_muted = plan({media("a.mp4", 3, 0, 0, 2), second}, {{3, "video", 0, 1}});
  ASSERT_TRUE(all_muted.ok());
  EXPECT_FALSE(all_muted->has_audio);
  EXPECT_TRUE(all_muted->runs[0].graph.ends_with("[s0][s1]concat=n=2:v=1:a=0[vo]")) << all_muted->runs[0].graph;
}

TEST_F(RenderPlan, AFileWithoutSoundGivesItsClipNoSoundChain) {
  const auto silent = media_dir.path() / "b.mp4";
  // The check gets the files and returns those that have sound. A clip whose file has none is
  // treated like a muted one, with the same silence g0 and the same end of the graph.
  SoundCheck has_sound = [&](const std::vector<std::filesystem::path>& files) -> Result<std::set<std::filesystem::path>> {
    std::set<std::filesystem::path> with_sound(files.begin(), files.end());
    with_sound.erase(silent);
    return with_sound;
  };
  auto p = plan_export({{media("a.mp4", 0, 0, 0, 2), media("b.mp4", 0, 2, 0, 2), media("c.mp4", 0, 4, 0, 2)}},
                       media_dir.path(), fake_fonts(), has_sound);
  ASSERT_TRUE(p.ok());
  const std::string& graph = p->runs[0].graph;
  EXPECT_EQ(graph.find("[1:a]"), std::string::npos) << graph;
  EXPECT_TRUE(graph.ends_with(";[a0][g0][a2]concat=n=3:v=0:a=1[l0];[l0]apad=whole_len=264600[ao]")) << graph;
  p = app_err_param("done");  // lets go of its temporary folder

  SoundCheck broken = [](const std::vector<std::filesystem::path>&) -> Result<std::set<std::filesystem::path>> {
    return app_err(code::FFMPEG, "ffmpeg sidecar 未就绪: gone");
  };
  auto failed = plan_export({{media("a.mp4", 0, 0, 0, 2), overlay("subtitle", "字幕", 1, 0, 1)}}, media_dir.path(),
                            fake_fonts(), broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().detail, "ffmpeg sidecar 未就绪: gone");
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(RenderPlan, MutedTrackHidesItsTextsButKeepsPicturesAndMosaics) {
  auto p = plan({media("a.mp4", 0, 0, 0, 2), overlay("subtitle", "你好", 2, 0, 1),
                 overlay("text", R"({"content":"标题"})", 2, 0, 1), overlay("mosaic", "{}", 2, 0, 1)},
                {{2, "video", 0, 1}});
  ASSERT_TRUE(p.ok());
  const std::string& graph = p->runs[0].graph;
  EXPECT_EQ(graph.find("drawtext"), std::string::npos);
  // The mosaic takes the segment's picture directly, and its result goes straight to [s0]: the
  // hidden texts leave no step in the chain.
  EXPECT_NE(graph.find("[v0s0]split[mb0][ms0];"), std::string::npos) << graph;
  EXPECT_NE(graph.find("[mo0]setpts=PTS-STARTPTS[s0]"), std::string::npos) << graph;
  ASSERT_TRUE(p->temp_folder);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p->temp_folder->path()), {}), 1);  // the graph only
}

TEST_F(RenderPlan, SubtitlesThenTitlesShareOneLineCounter) {
  // Each subtitle is split into lines, with a file and a drawtext for each line. The four lines
  // end in txt0 to txt3, so the title reads [txt3] and gives [txt4]. The blank title draws nothing
  // but keeps its index, so the next title's file is t1_0.txt.
  auto p = plan({media("a.mp4", 0, 0, 0, 4), overlay("subtitle", " 第一行\n第二行 ", 1, 0, 1),
                 overlay("subtitle", "三\n四", 1, 1, 1), overlay("text", R"({"content":"   "})", 3, 0, 1),
                 overlay("text", R"({"content":"标题","size":0.1,"font":"songti","color":"#FF8800"})", 3, 1, 1)});
  ASSERT_TRUE(p.ok()) << p.error().detail;
  ASSERT_TRUE(p->temp_folder);
  const auto folder = p->temp_folder->path();
  for (const char* name : {"s0_0.txt", "s0_1.txt", "s1_0.txt", "s1_1.txt", "t1_0.txt"})
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "t0_0.txt"));
  const std::string& graph = p->runs[0].graph;
  // size is a share of the frame height, 0.1 × 1280 = 128, and expansion=none keeps a % in the
  // text from being read as a code.
  EXPECT_NE(graph.find("[txt3]drawtext=fontfile='/fonts/songti.ttc':textfile='" + (folder / "t1_0.txt").string() +
                       "':expansion=none:fontcolor=0xFF8800:fontsize=128:"),
            std::string::npos)
      << graph;
  EXPECT_NE(graph.find("[v0s0]drawtext=fontfile='/fonts/face.ttc'"), std::string::npos);
  EXPECT_NE(graph.find("fontcolor=white:fontsize=41:"), std::string::npos);  // 1280 × 0.032 = 40.96
  EXPECT_NE(graph.find("[txt4]setpts=PTS-STARTPTS[s0]"), std::string::npos);
  EXPECT_TRUE(folder.string().find(temp.path().string()) == 0);
  p = app_err_param("dropped");
  EXPECT_TRUE(temp_is_empty());  // the plan's temporary folder goes with it
}

TEST_F(RenderPlan, NoFontFailsTheExportInsteadOfDroppingTexts) {
  for (const char* kind : {"subtitle", "text"}) {
    auto p = plan({media("a.mp4", 0, 0, 0, 2), overlay(kind, R"({"content":"标题"})", 1, 0, 1)}, {}, "9:16",
                  fake_fonts(std::nullopt));
    ASSERT_FALSE(p.ok()) << kind;
    EXPECT_EQ(p.error().code, code::FFMPEG);
    EXPECT_TRUE(p.error().detail.starts_with("导出失败: ")) << p.error().detail;
    EXPECT_TRUE(temp_is_empty()) << kind;
  }
}

TEST_F(RenderPlan, RefusalsBeforeAnythingIsWritten) {
  // An empty detail means that the code alone is checked. Subtitles and mosaics are drawn on a
  // picture, so a timeline of nothing else has none to export. A media path that is empty,
  // absolute or leads out of the media folder is refused.
  const struct {
    std::vector<EditClip> clips;
    std::string_view code;
    std::string detail;
  } cases[] = {
      {{}, code::PARAM, "timeline is empty"},
      {{overlay("subtitle", "字幕", 1, 0, 1), overlay("mosaic", "{}", 0, 0, 1)}, code::PARAM, "时间线没有画面可导出"},
      {{media("/etc/passwd", 0, 0, 0, 1), overlay("subtitle", "字幕", 1, 0, 1)}, code::PARAM, ""},
      {{media("../outside.mp4", 0, 0, 0, 1)}, code::PARAM, ""},
      {{media("", 0, 0, 0, 1)}, code::PARAM, ""},
  };
  for (const auto& c : cases) {
    auto p = plan(c.clips);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().code, c.code);
    if (!c.detail.empty()) {
      EXPECT_EQ(p.error().detail, c.detail);
    }
    EXPECT_TRUE(temp_is_empty());
  }
}

TEST(ExportFrameSize, ShortSideFromTheHeightAndOrientationFromTheAspect) {
  // Requests of 720 and less give a short side of 720, and 4000 is brought down to 1080. The
  // aspect is compared exactly and an unknown one gives portrait: 4:3, an empty string and 16:9
  // with a space behind it become 9:16.
  const struct {
    int32_t height;
    const char* aspect;
    uint32_t w, h;
  } cases[] = {
      {720, "9:16", 720, 1280},  {719, "4:3", 720, 1280},  {0, "16:9", 1280, 720},  {-5, "1:1", 720, 720},
      {1080, "16:9", 1920, 1080}, {4000, "9:16", 1080, 1920}, {1080, "1:1", 1080, 1080}, {1080, "", 1080, 1920},
      {1080, "16:9 ", 1080, 1920},
  };
  for (const auto& c : cases) {
    auto size = export_frame_size(c.height, c.aspect);
    EXPECT_EQ(size.width, c.w) << c.height << " " << c.aspect;
    EXPECT_EQ(size.height, c.h) << c.height << " " << c.aspect;
  }
}

TEST(TransitionFadeLengths, PredecessorOnTheSameTrackAndTheLimits) {
  // A fade stays 0.05 s shorter than either clip: 0.3 s allows 0.25, and a predecessor of 2 s cuts
  // the 9 s asked for to 1.95. The result is raised to 0.1 s at least, so a predecessor of 0.1 s
  // gives 0.1 and not 0.05.
  const struct {
    const char* name;
    std::vector<EditClip> clips;
    std::vector<double> fades;
  } cases[] = {
      {"first clip of a track", {media("a", 0, 0, 0, 5, "fade")}, {0}},
      {"predecessor on another track", {media("a", 0, 0, 0, 5), media("b", 1, 5, 0, 3, "fade")}, {0, 0}},
      {"none is no transition", {media("a", 0, 0, 0, 5), media("b", 0, 5, 0, 3, "none")}, {0, 0}},
      {"short clip", {media("a", 0, 0, 0, 5), media("b", 0, 5, 0, 0.3, "zoomin")}, {0, 0.25}},
      {"short predecessor", {media("a", 0, 0, 0, 0.2), media("b", 0, 0.2, 0, 3, "fade")}, {0, 0.15}},
      {"never below a tenth", {media("a", 0, 0, 0, 0.1), media("b", 0, 0.1, 0, 3, "fade")}, {0, 0.1}},
      {"long requested", {media("a", 0, 0, 0, 2), media("b", 0, 2.05, 0, 3, "slideleft", 9)}, {0, 1.95}},
  };
  for (const auto& c : cases) {
    auto fades = transition_fade_lengths(c.clips);
    ASSERT_EQ(fades.size(), c.fades.size()) << c.name;
    for (size_t i = 0; i < fades.size(); ++i) EXPECT_NEAR(fades[i], c.fades[i], 1e-9) << c.name << " " << i;
  }
}

TEST_F(RenderPlan, WhatLiesBeforeZeroIsCutFromPictureAndSoundAlike) {
  // A fade longer than the clip's start: the fade begins before 0. The sound
  // ends with the picture's 61st frame.
  auto p = plan({media("a.mp4", 0, 0, 0, 0.05), media("b.mp4", 0, 0.05, 0, 2, "fade")});
  ASSERT_TRUE(p.ok());
  EXPECT_NEAR(p->fade_in[1], 0.1, 1e-9);
  const std::string& graph = p->runs[0].graph;
  // b.mp4 is due at 0.05 s, so at time 0 its clock is at -0.05 s and it is delayed by that much.
  // Half of the 0.1 s fade lies before 0, which leaves 2205 samples of it for the sound; 61 frames
  // × 1470 are 89670 samples.
  EXPECT_NE(graph.find("[1:v]setpts=PTS+0.050000/TB,fps=30:start_time=0,"), std::string::npos) << graph;
  EXPECT_NE(graph.find("tpad=stop=-1,trim=end_frame=61,setpts=(N+0)/(30*TB)"), std::string::npos) << graph;
  EXPECT_NE(graph.find("[1:a]asetpts=PTS+0.050000/TB,aresample=44100:first_pts=0,aformat=channel_layouts=stereo,"
                       "afade=t=in:ss=0:ns=2205,apad,atrim=end_sample=89670,asetpts=N/SR/TB[a1]"),
            std::string::npos)
      << graph;

  // A clip placed at -1 s: its first second is not played, neither seen nor heard.
  p = plan({media("a.mp4", 0, -1, 0.5, 2.5)});
  ASSERT_TRUE(p.ok());
  // The clip runs from -1 to 1 s, and at 0 the source has reached 0.5 + 1 = 1.5 s, which is what
  // picture and sound subtract. That is near enough to the file's start to read without a seek.
  EXPECT_DOUBLE_EQ(p->total, 1.0);
  const std::string& late = p->runs[0].graph;
  EXPECT_EQ(p->runs[0].inputs[0].start, "");
  EXPECT_NE(late.find("[0:v]setpts=PTS-1.500000/TB,fps=30:start_time=0,"), std::string::npos) << late;
  EXPECT_NE(late.find("trim=end_frame=30,setpts=(N+0)/(30*TB)[v0s0]"), std::string::npos) << late;
  EXPECT_NE(late.find("[0:a]asetpts=PTS-1.500000/TB,"), std::string::npos) << late;
  EXPECT_NE(late.find("apad,atrim=end_sample=44100,asetpts=N/SR/TB[a0];[a0]apad=whole_len=44100[ao]"),
            std::string::npos)
      << late;
}

// Twenty one-second clips under a title and a song that span them all: runs
// of at most eight inputs, one after another over every frame, the song read
// in each from a seek just before where that run starts, its fades counted
// from its own start, and the title drawn in every run.
TEST_F(RenderPlan, ALongTimelineRendersInRunsOfAFewInputs) {
  std::vector<EditClip> clips;
  for (int i = 0; i < 20; ++i) clips.push_back(media("c" + std::to_string(i) + ".mp4", 0, i, 0, 1));
  auto song = media("song.mp3", -1, 0, 0, 20);
  song.kind = "audio";
  clips.push_back(song);
  clips.push_back(overlay("text", R"({"content":"标题"})", 3, 0, 20));
  auto p = plan(clips);
  ASSERT_TRUE(p.ok()) << p.error().detail;
  ASSERT_EQ(p->runs.size(), 3u);
  int64_t next = 0;
  for (const auto& run : p->runs) {
    EXPECT_EQ(run.first_frame, next);
    next += run.frames;
    EXPECT_LE(run.inputs.size(), kInputsPerRun);
    EXPECT_NE(run.graph.find("drawtext="), std::string::npos);
    EXPECT_TRUE(run.graph.ends_with("apad=whole_len=" + std::to_string(run.frames * 1470) + "[ao]")) << run.graph;
  }
  EXPECT_EQ(next, 600);
  EXPECT_EQ(p->runs[1].first_frame, 210);  // seven clips and the song
  const RenderRun& second = p->runs[1];
  // The second run starts at 7 s. The song is read from a quarter second before, 6.750, and
  // PTS-0.250000 takes that off again. 308700 is two things here: the 7 s of song already played,
  // added to the timestamps, and the 210 frames this run lasts. atrim's end_sample counts samples
  // and not timestamps, so the shift cuts nothing off.
  EXPECT_EQ(second.inputs.back().path, media_dir.path() / "song.mp3");
  EXPECT_EQ(second.inputs.back().start, "6.750");
  EXPECT_NE(second.graph.find("[7:a]asetpts=PTS-0.250000/TB,aresample=44100:first_pts=0,aformat=channel_layouts=stereo,"
                              "asetpts=PTS+308700,apad,atrim=end_sample=308700,"),
            std::string::npos)
      << second.graph;
  EXPECT_EQ(second.inputs.front().path, media_dir.path() / "c7.mp4");
  EXPECT_EQ(second.inputs.front().start, "");  // its in point is its file's start
}

// Runs of short clips read up to twelve inputs until they last six seconds;
// a run that lasts that long already stops at eight, whatever follows.
TEST_F(RenderPlan, ShortRunsReadMoreInputsUntilTheyLastSixSeconds) {
  // Twelve half-second clips fill a run just as it reaches six seconds. Eight clips of 0.75 s
  // reach them exactly, and a ninth is not taken. One-second clips reach them at the sixth, which
  // lowers the limit to eight but does not end the run.
  const struct {
    const char* name;
    std::vector<double> lengths;  // clips back to back, each from its own file
    std::vector<size_t> inputs;   // per run
  } cases[] = {
      {"half-second clips", std::vector<double>(26, 0.5), {12, 12, 2}},
      {"quarter-second clips", std::vector<double>(30, 0.25), {12, 12, 6}},
      {"clips of 0.75 s stop at eight once six seconds are reached", std::vector<double>(20, 0.75), {8, 8, 4}},
      {"one-second clips", std::vector<double>(20, 1.0), {8, 8, 4}},
      {"a few long clips in one run", std::vector<double>(6, 3.0), {6}},
  };
  for (const auto& c : cases) {
    std::vector<EditClip> clips;
    double at = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      clips.push_back(media("c" + std::to_string(i) + ".mp4", 0, at, 0, c.lengths[i]));
      at += c.lengths[i];
    }
    auto p = plan(clips);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error().detail;
    std::vector<size_t> inputs;
    for (const auto& run : p->runs) inputs.push_back(run.inputs.size());
    EXPECT_EQ(inputs, c.inputs) << c.name;
  }
  // A run that lasts ten seconds with its first clip keeps to eight inputs.
  std::vector<EditClip> clips{media("long.mp4", 0, 0, 0, 10)};
  for (int i = 0; i < 12; ++i) clips.push_back(media("c" + std::to_string(i) + ".mp4", 0, 10 + i * 0.5, 0, 0.5));
  auto p = plan(clips);
  ASSERT_TRUE(p.ok()) << p.error().detail;
  ASSERT_EQ(p->runs.size(), 2u);
  EXPECT_EQ(p->runs[0].inputs.size(), 8u);
  EXPECT_EQ(p->runs[1].inputs.size(), 5u);
}

TEST(RunInputLimit, TwelveBeforeSixSecondsThenEight) {
  // The limit changes at 6 s, which is 180 frames at 30 a second, so 179 still allows twelve. The
  // largest count must not overflow on the way.
  const struct {
    int64_t frames;
    size_t limit;
  } cases[] = {{0, 12}, {1, 12}, {179, 12}, {180, 8}, {181, 8}, {INT64_MAX, 8}};
  for (const auto& c : cases) EXPECT_EQ(run_input_limit(c.frames, 30), c.limit) << c.frames;
}

// Stored values far out of range become no undefined integer: the render
// stops at a day and a mosaic stays inside the frame.
TEST_F(RenderPlan, HugeTimesAndPositionsAreBounded) {
  auto far = media("b.mp4", 0, 1e300, 0, 2);
  auto mosaic = overlay("mosaic", "{}", 1, 0, 1);
  mosaic.pos_x = 1e300;
  mosaic.pos_y = -1e300;
  auto p = plan({media("a.mp4", 0, 0, 0, 2), far, mosaic});
  ASSERT_TRUE(p.ok());
  EXPECT_DOUBLE_EQ(p->total, 86400.0);
  const std::string& graph = p->runs[0].graph;
  // The mosaic is 216 wide, so its left edge is at most 720 - 216 = 504; a position far below 0
  // gives a top of 0.
  EXPECT_NE(graph.find("crop=216:384:504:0,"), std::string::npos) << graph;
  EXPECT_NE(graph.find("trim=end_frame=2591940,"), std::string::npos);  // black from 2 s to the day's end
  EXPECT_EQ(graph.find("[1:v]"), std::string::npos);                    // the far clip is never seen
}

// A clip on a higher track covers the clip below, which is read once and cut
// around it: its covered part is read and dropped, never blended.
TEST_F(RenderPlan, AClipOnAHigherTrackCoversTheOneBelowForItsTime) {
  auto p = plan({media("a.mp4", 0, 0, 0, 6), media("b.mp4", 1, 2, 0, 1)});
  ASSERT_TRUE(p.ok());
  const std::string& graph = p->runs[0].graph;
  // The cuts at frames 60 and 90 are where b.mp4 starts and ends. ffmpeg accepts no filter output
  // left unconnected, so the covered piece v0s1 goes to nullsink.
  EXPECT_NE(graph.find("trim=end_frame=180,setpts=(N+0)/(30*TB),segment=frames=60|90[v0s0][v0s1][v0s2];"
                       "[v0s1]nullsink;"),
            std::string::npos)
      << graph;
  EXPECT_NE(graph.find("[v1s1]setpts=PTS-STARTPTS[s1];"), std::string::npos);
  EXPECT_NE(graph.find("[s0][s1][s2]concat=n=3:v=1:a=0[vo]"), std::string::npos);
  EXPECT_EQ(graph.find("overlay"), std::string::npos);
}

// Each segment draws only the texts and mosaics of its own time, so the graph
// of many short clips grows by the same amount for each clip.
TEST_F(RenderPlan, TextsAndMosaicsAreDrawnInTheSegmentsOfTheirTime) {
  // a.mp4 gives the segment s0, from 0 to 2 s, and b.mp4 gives s1, from 2 to 4 s. The mosaic lies
  // from 1 to 3 s and is built in both, under a new number in the second; each subtitle falls
  // within one segment.
  auto p = plan({media("a.mp4", 0, 0, 0, 2), media("b.mp4", 0, 2, 0, 2), overlay("subtitle", "一", 2, 0, 1.5),
                 overlay("subtitle", "二", 2, 2.5, 1), overlay("mosaic", "{}", 1, 1, 2)});
  ASSERT_TRUE(p.ok()) << p.error().detail;
  const std::string& graph = p->runs[0].graph;
  const auto at = [&](const std::string& piece) { return graph.find(piece); };
  EXPECT_NE(at("[v0s0]split[mb0][ms0];"), std::string::npos) << graph;
  EXPECT_NE(at("[v1s1]split[mb1][ms1];"), std::string::npos);
  EXPECT_NE(at("[mo0]drawtext="), std::string::npos);
  EXPECT_NE(at("[mo1]drawtext="), std::string::npos);
  EXPECT_LT(at("[mo0]drawtext="), at("[s0];"));
  EXPECT_GT(at("[mo1]drawtext="), at("[s0];"));
  // Adding 5 skips "[mo1]", so the first drawtext after [s0]; must be the one that follows the
  // second mosaic.
  EXPECT_EQ(graph.find("drawtext=", at("[s0];")), at("[mo1]drawtext=") + 5);  // the first subtitle is not repeated
}

TEST_F(RenderPlan, GainTextAndClipLengthWithoutOutPoint) {
  // 1.0005 is close enough to 1 to need no volume filter, and a negative volume counts as 0
  // instead of turning the wave over.
  const struct {
    double volume;
    const char* gain;
  } cases[] = {{1.0005, "channel_layouts=stereo,apad"}, {0.5, "channel_layouts=stereo,volume=0.500,apad"},
               {-1, "channel_layouts=stereo,volume=0.000,apad"}};
  for (const auto& c : cases) {
    auto clip = media("a.mp4", 0, 0, 0, 1);
    clip.volume = c.volume;
    auto p = plan({clip});
    ASSERT_TRUE(p.ok());
    EXPECT_NE(p->runs[0].graph.find(c.gain), std::string::npos) << c.volume << " " << p->runs[0].graph;
  }
  auto open_end = media("a.mp4", 0, 0, 2, 0);
  open_end.out_s.reset();
  auto p = plan({open_end});
  ASSERT_TRUE(p.ok());
  EXPECT_NE(p->runs[0].graph.find("[0:v]setpts=PTS-2.000000/TB,fps=30:start_time=0,"), std::string::npos);
  // Without an out point this clip still gets a tenth of a second, three frames, and so keeps a
  // place in the graph.
  EXPECT_NE(p->runs[0].graph.find("trim=end_frame=3,"), std::string::npos);
  EXPECT_EQ(p->runs[0].inputs[0].start, "");
}

}  // namespace
}  // namespace vistora
