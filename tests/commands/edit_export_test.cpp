// Real renders of small timelines with the machine's ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/edit_fixture.hpp"
#include "support/run_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kWidth = 720, kHeight = 1280;

struct Clip {
  std::string file_path;
  int64_t track = 0;
  double start = 0, in = 0, out = 1;
  std::string kind = "av";
  std::string text;
  double x = 0.5, y = 0.88;
  std::string transition = "none";
  int64_t muted = 0;
};

class EditExport : public EditFixture {
 protected:
  void SetUp() override {
    // Quotes and colons in the temporary folder reach the filter graph's paths.
    std::filesystem::create_directories(temp_root);
    EditFixture::SetUp();
  }

  // A still 320×240 picture of 2-pixel squares, with a tone unless `silent`.
  std::string make_media(const std::string& name, double seconds, bool silent = false) {
    return make_picture(name, seconds, "color=c=gray:s=320x240:r=30:d=" + std::to_string(seconds) +
                                           ",geq=lum='255*mod(floor(X/2)+floor(Y/2),2)':cb=128:cr=128",
                        silent);
  }
  // A 320×240 picture of one colour with a tone.
  std::string make_colour(const std::string& name, double seconds, const std::string& colour) {
    return make_picture(name, seconds, "color=c=" + colour + ":s=320x240:r=30:d=" + std::to_string(seconds), false);
  }
  std::string make_picture(const std::string& name, double seconds, const std::string& source, bool silent) {
    const std::string rel = "uploads/p1/" + name;
    const auto path = app->state.media_dir / rel;
    std::filesystem::create_directories(path.parent_path());
    const std::string d = std::to_string(seconds);
    std::vector<std::string> argv{kFfmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", source};
    if (!silent) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:a", "aac"});
    argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest", path.string()});
    auto made = run_process(argv);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return rel;
  }

  // Saves `clips` as the interface does before an export.
  void save_timeline(const std::vector<Clip>& clips, const Json& tracks = Json::array()) {
    Json rows = Json::array();
    for (const auto& c : clips)
      rows.push_back({{"take_id", ""}, {"file_path", c.file_path}, {"track", c.track}, {"start_s", c.start},
                      {"in_s", c.in}, {"out_s", c.out}, {"transition", c.transition}, {"transition_dur", 0.5},
                      {"muted", c.muted}, {"kind", c.kind}, {"text", c.text}, {"pos_x", c.x}, {"pos_y", c.y}});
    save(rows, tracks);
  }

  Reply export_to(const std::filesystem::path& dest, int32_t height = 720) {
    return call("edit_export", {{"projectId", project_id}, {"destPath", dest.string()}, {"height", height}});
  }

  Json probe(const std::filesystem::path& file) {
    auto out = run_process({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                            "format=duration:stream=codec_name,codec_type,duration", "-of", "json", file.string()});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return Json::parse(out.out);
  }

  std::vector<std::string> codecs(const Json& probed) {
    std::vector<std::string> names;
    for (const auto& s : probed["streams"])
      names.push_back(s["codec_type"].get<std::string>() + ":" + s["codec_name"].get<std::string>());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One decoded frame at `t` seconds as 8-bit luma, row by row.
  std::string luma_frame(const std::filesystem::path& file, double t) {
    auto out = run_process({kFfmpeg, "-v", "error", "-ss", std::to_string(t), "-i", file.string(), "-frames:v",
                            "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.out.size(), size_t(kWidth * kHeight)) << out.err;
    return out.out;
  }

  // Every decoded frame as 8-bit luma, row by row.
  std::vector<std::string> luma_frames(const std::filesystem::path& file) {
    auto out = run_process({kFfmpeg, "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<std::string> frames;
    for (size_t at = 0; at + kWidth * kHeight <= out.out.size(); at += kWidth * kHeight)
      frames.push_back(out.out.substr(at, kWidth * kHeight));
    return frames;
  }

  // The time of the first bright frame, in seconds; -1 when there is none.
  double first_flash(const std::filesystem::path& file) {
    auto out = run_process({kFfmpeg, "-v", "error", "-i", file.string(), "-vf", "scale=8:8", "-f", "rawvideo",
                            "-pix_fmt", "gray", "-"});
    for (size_t frame = 0; frame * 64 + 64 <= out.out.size(); ++frame) {
      int sum = 0;
      for (size_t i = 0; i < 64; ++i) sum += static_cast<unsigned char>(out.out[frame * 64 + i]);
      if (sum / 64 > 128) return static_cast<double>(frame) / 30;
    }
    return -1;
  }

  // The time of the first loud sample, in seconds; -1 when there is none.
  double first_beep(const std::filesystem::path& file) {
    auto out = run_process({kFfmpeg, "-v", "error", "-i", file.string(), "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    for (size_t i = 0; i + 2 <= out.out.size(); i += 2) {
      const auto sample = static_cast<int16_t>(static_cast<unsigned char>(out.out[i]) |
                                               (static_cast<unsigned char>(out.out[i + 1]) << 8));
      if (std::abs(sample) > 8000) return static_cast<double>(i / 2) / 44100;
    }
    return -1;
  }

  static int luma(const std::string& frame, int x, int y) {
    return static_cast<unsigned char>(frame[static_cast<size_t>(y) * kWidth + x]);
  }
  static int bright_pixels(const std::string& frame, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += luma(frame, x, y) > 160;
    return n;
  }
  static double mean_difference(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += std::abs(luma(a, x, y) - luma(b, x, y));
    return sum / ((x1 - x0) * (y1 - y0));
  }

  double duration(const Json& probed) { return std::stod(probed["format"]["duration"].get<std::string>()); }
  double stream_duration(const Json& probed, const std::string& type) {
    for (const auto& s : probed["streams"])
      if (s["codec_type"] == type) return std::stod(s["duration"].get<std::string>());
    return -1;
  }

  // The mean luma of the middle of every frame (where a 4:3 picture lies),
  // from frames shrunk to 72×128.
  std::vector<double> frame_brightness(const std::filesystem::path& file) {
    auto out = run_process({kFfmpeg, "-v", "error", "-i", file.string(), "-vf", "scale=72:128", "-f", "rawvideo",
                            "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<double> means;
    for (size_t at = 0; at + 72 * 128 <= out.out.size(); at += 72 * 128) {
      double sum = 0;
      for (int y = 45; y < 83; ++y)
        for (int x = 10; x < 62; ++x) sum += static_cast<unsigned char>(out.out[at + y * 72 + x]);
      means.push_back(sum / (38 * 52));
    }
    return means;
  }

  std::vector<double> progress() {
    std::vector<double> values;
    for (const auto& e : events->all())
      if (e.name == "export_progress") values.push_back(e.payload.get<double>());
    return values;
  }

  bool no_text_folder_left() {
    for (const auto& entry : std::filesystem::directory_iterator(temp_root))
      if (entry.path().filename().string().starts_with("vs_sub_")) return false;
    return true;
  }

  TempDir out_dir;
  std::filesystem::path temp_root = out_dir.path() / "tmp it's: here";
  ScopedEnv tmpdir{"TMPDIR", temp_root.c_str()};
};

TEST_F(EditExport, RendersPicturesSoundTitlesSubtitlesAndAMosaic) {
  const auto a = make_media("a.mp4", 2);
  save_timeline({
      {.file_path = a, .start = 0, .in = 0, .out = 2},
      {.file_path = a, .start = 2, .in = 0, .out = 1.5, .transition = "dissolve"},
      {.track = 1, .start = 0, .out = 1, .kind = "mosaic", .text = "{}", .x = 0.5, .y = 0.5},
      // The strongest blur the interface offers, which the tool accepts only limited to the region.
      {.track = 1, .start = 2.5, .out = 0.5, .kind = "mosaic",
       .text = R"({"shape":"circle","style":"blur","strength":0.4})", .x = 0.5, .y = 0.5},
      {.track = 2, .start = 0, .out = 3, .kind = "subtitle", .text = "字幕 subtitle"},
      {.track = 3, .start = 0, .out = 3, .kind = "text", .text = R"({"content":"标题","color":"#FFFF00"})",
       .x = 0.5, .y = 0.15},
  });
  const auto dest = out_dir.path() / "out.mp4";

  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());

  const Json probed = probe(dest);
  EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 3.5, 0.15);
  EXPECT_EQ(codecs(probed), (std::vector<std::string>{"audio:aac", "video:h264"}));

  const auto values = progress();
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values.back(), 100.0);
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    EXPECT_LE(values[i], 99.0);
    if (i > 0) {
      EXPECT_LE(values[i - 1], values[i]);
    }
  }
  EXPECT_TRUE(no_text_folder_left());

  // The picture (720×540 in the middle of the frame) is still; the mosaic is
  // on at 0.5 s and off at 1.25 s.
  const std::string on = luma_frame(dest, 0.5), off = luma_frame(dest, 1.25);
  EXPECT_GT(mean_difference(on, off, 252, 448, 468, 832), 20.0) << "the mosaic region is unchanged";
  EXPECT_LT(mean_difference(on, off, 20, 448, 200, 832), 10.0) << "the picture outside the mosaic changed";
  // Subtitle and title sit in the black bands below and above the picture.
  EXPECT_GT(bright_pixels(off, 160, 1100, 560, 1152), 300) << "no subtitle drawn";
  EXPECT_GT(bright_pixels(off, 260, 168, 460, 216), 150) << "no title drawn";
  EXPECT_EQ(bright_pixels(off, 0, 1200, 720, 1280), 0);
}

TEST_F(EditExport, AllClipsMutedGivesAFileWithoutSound) {
  save_timeline({{.file_path = make_media("a.mp4", 1), .out = 1, .muted = 1}});
  const auto dest = out_dir.path() / "silent.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  EXPECT_EQ(codecs(probe(dest)), (std::vector<std::string>{"video:h264"}));
}

TEST_F(EditExport, ClipsOfFilesWithoutSoundAreSilentInsteadOfFailingTheExport) {
  const auto silent = make_media("silent.mp4", 1, true);
  save_timeline({{.file_path = silent, .out = 1}, {.file_path = make_media("a.mp4", 1), .start = 1, .out = 1}});
  const auto mixed = out_dir.path() / "mixed.mp4";
  Reply r = export_to(mixed);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  EXPECT_EQ(codecs(probe(mixed)), (std::vector<std::string>{"audio:aac", "video:h264"}));

  save_timeline({{.file_path = silent, .out = 1}});
  const auto quiet = out_dir.path() / "quiet.mp4";
  r = export_to(quiet);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  EXPECT_EQ(codecs(probe(quiet)), (std::vector<std::string>{"video:h264"}));
}

TEST_F(EditExport, AMissingDestinationFolderIsAnExportFailureWithTheToolsWords) {
  save_timeline({{.file_path = make_media("a.mp4", 1), .out = 1},
                 {.track = 2, .out = 1, .kind = "subtitle", .text = "字幕"}});
  Reply r = export_to(out_dir.path() / "missing" / "x.mp4");
  ASSERT_EQ(r.kind, Reply::Kind::Error);
  const Json& e = r.value;
  EXPECT_EQ(e["code"], "E_FFMPEG");
  const std::string detail = e["detail"];
  EXPECT_TRUE(detail.starts_with("导出失败: ")) << detail;
  EXPECT_GT(detail.size(), std::string("导出失败: ").size());
  EXPECT_TRUE(no_text_folder_left());
  for (double v : progress()) EXPECT_LT(v, 100.0);
}

TEST_F(EditExport, RefusalsBeforeTheToolStarts) {
  const auto dest = out_dir.path() / "x.mp4";
  EXPECT_EQ(export_to(dest).value["detail"], "timeline is empty");
  save_timeline({{.track = 2, .out = 1, .kind = "subtitle", .text = "字幕"}});
  EXPECT_EQ(export_to(dest).value["detail"], "时间线没有画面可导出");
  // A clip row whose path leads out of the media folder, as an older version could store it.
  sql_exec("INSERT INTO edit_clip (id, project_id, order_key, take_id, file_path, out_s, created_at) "
           "VALUES ('escaping', '" + project_id + "', '000009', '', '../../etc/passwd', 1, 0)");
  EXPECT_EQ(export_to(dest).value["code"], "E_PARAM");
  for (const char* relative : {"-version", "pipe:1", "out.mp4"})
    EXPECT_EQ(export_to(relative).value["code"], "E_PARAM") << relative;
  EXPECT_TRUE(no_text_folder_left());
  EXPECT_FALSE(std::filesystem::exists(dest));
}

// Four hundred short clips back to back: one segment and one piece of the
// sound lane each, with the graph given to the tool in a file.
TEST_F(EditExport, FourHundredShortClipsExportWithTheirSound) {
  sql_exec("UPDATE project SET aspect_ratio='1:1' WHERE id='" + project_id + "'");
  const auto a = make_picture("a.mp4", 0.2, "color=c=gray:s=64x36:r=30:d=0.2", false);
  std::vector<Clip> clips;
  for (int i = 0; i < 400; ++i) clips.push_back({.file_path = a, .start = i * 0.1, .out = 0.1});
  save_timeline(clips);
  const auto dest = out_dir.path() / "long.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  const Json probed = probe(dest);
  EXPECT_EQ(codecs(probed), (std::vector<std::string>{"audio:aac", "video:h264"}));
  EXPECT_NEAR(duration(probed), 40.0, 0.15);
  EXPECT_NEAR(stream_duration(probed, "video"), 40.0, 0.1);
  EXPECT_NEAR(stream_duration(probed, "audio"), 40.0, 0.1);
  EXPECT_EQ(progress().back(), 100.0);
  EXPECT_TRUE(no_text_folder_left());
}

// A take split in two, another take after it, and text, a mosaic and subtitles
// over them: the file lasts as long as the timeline.
TEST_F(EditExport, ASplitTakeAndTheNextOneExportWhole) {
  const auto a = make_media("a.mp4", 2);
  save_timeline({
      {.file_path = a, .start = 0, .in = 0, .out = 2.5},
      {.file_path = a, .start = 2.5, .in = 2.5, .out = 5},
      {.file_path = a, .start = 5, .in = 0, .out = 10},
      {.track = 1, .start = 2.5, .out = 3, .kind = "text", .text = R"({"content":"标题"})", .x = 0.5, .y = 0.15},
      {.track = 2, .start = 2.5, .out = 3, .kind = "mosaic", .text = "{}", .x = 0.5, .y = 0.5},
      {.track = 3, .start = 0, .out = 2.5, .kind = "subtitle", .text = "一"},
      {.track = 3, .start = 2.5, .in = 0, .out = 2.5, .kind = "subtitle", .text = "二"},
      {.track = 3, .start = 5, .out = 10, .kind = "subtitle", .text = "三"},
  });
  const auto dest = out_dir.path() / "whole.mp4";
  Reply r = export_to(dest, 240);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  const Json probed = probe(dest);
  EXPECT_NEAR(duration(probed), 15.0, 0.15);
  EXPECT_NEAR(stream_duration(probed, "video"), 15.0, 0.1);
  EXPECT_NEAR(stream_duration(probed, "audio"), 15.0, 0.1);
}

TEST_F(EditExport, FourHundredEightySubtitleLinesExport) {
  sql_exec("UPDATE project SET aspect_ratio='1:1' WHERE id='" + project_id + "'");
  std::vector<Clip> clips{{.file_path = make_media("a.mp4", 2), .out = 2}};
  for (int i = 0; i < 480; ++i)
    clips.push_back({.track = 2, .start = i / 240.0, .out = 0.1, .kind = "subtitle", .text = "第" + std::to_string(i) + "行"});
  save_timeline(clips);
  const auto dest = out_dir.path() / "subtitled.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  const Json probed = probe(dest);
  EXPECT_EQ(codecs(probed), (std::vector<std::string>{"audio:aac", "video:h264"}));
  EXPECT_NEAR(duration(probed), 2.0, 0.15);
  EXPECT_TRUE(no_text_folder_left());
}

// Light, dark and light clips with a dissolve into the dark one and a cut to
// the last: the dissolve passes through the shades between the two, no frame
// goes black, and the render keeps the timeline's three seconds.
TEST_F(EditExport, ADissolveBlendsTheTwoClipsWithoutABlackFrame) {
  const auto light = make_colour("light.mp4", 1, "0xC8C8C8"), dark = make_colour("dark.mp4", 1, "0x646464");
  save_timeline({{.file_path = light, .start = 0, .out = 1},
                 {.file_path = dark, .start = 1, .out = 1, .transition = "dissolve"},
                 {.file_path = light, .start = 2, .out = 1}});
  const auto dest = out_dir.path() / "dissolve.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  const Json probed = probe(dest);
  EXPECT_NEAR(duration(probed), 3.0, 0.1);
  const auto means = frame_brightness(dest);
  ASSERT_NEAR(static_cast<double>(means.size()), 90.0, 1.0);
  for (size_t i = 1; i + 1 < means.size(); ++i)
    EXPECT_GE(means[i] + 2, std::min(means[i - 1], means[i + 1])) << "frame " << i << " is darker than both neighbours";
  const double darkest = *std::min_element(means.begin(), means.end());
  EXPECT_GT(darkest, 80.0) << "a frame went black";
  EXPECT_GT(means[20], means[28]) << "no dissolve from 0.5 s to 1 s";
  EXPECT_GT(means[28], means[40]);
}

TEST_F(EditExport, AClipStartingBeforeZeroLosesThatPartFromPictureAndSound) {
  save_timeline({{.file_path = make_media("a.mp4", 2), .start = -1, .out = 2}});
  const auto dest = out_dir.path() / "early.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  const Json probed = probe(dest);
  EXPECT_NEAR(stream_duration(probed, "video"), 1.0, 0.05);
  EXPECT_NEAR(stream_duration(probed, "audio"), 1.0, 0.05);
}

// Twelve half-second clips cut one after another from a source whose picture
// steps brighter every half second under a steady tone: more clips than one
// run reads, so the export joins runs; every frame is where it was in the
// source, none lost or doubled, and the tone never breaks at a join.
TEST_F(EditExport, RunsJoinWithoutALostOrDoubledFrameOrABreakInTheSound) {
  const auto steps = make_picture("steps.mp4", 6, "color=c=black:s=320x240:r=30:d=6,geq=lum='40+15*floor(T*2)':cb=128:cr=128",
                                  false);
  std::vector<Clip> clips;
  for (int i = 0; i < 12; ++i) clips.push_back({.file_path = steps, .start = i * 0.5, .in = i * 0.5, .out = (i + 1) * 0.5});
  save_timeline(clips);
  const auto dest = out_dir.path() / "joined.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();

  const auto means = frame_brightness(dest);
  ASSERT_EQ(means.size(), 180u);
  // The source's limited-range levels 40, 55, … read back in full range.
  for (size_t n = 0; n < means.size(); ++n)
    EXPECT_NEAR(means[n], (24 + 15 * static_cast<double>(n / 15)) * 255 / 219, 6) << n;

  auto out = run_process({kFfmpeg, "-v", "error", "-i", dest.string(), "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
  const size_t samples = out.out.size() / 2;
  EXPECT_NEAR(static_cast<double>(samples) / 44100, 6.0, 0.05);
  for (size_t from = 2205; from + 441 < samples - 2205; from += 441) {
    double energy = 0;
    for (size_t i = from; i < from + 441; ++i) {
      const auto v = static_cast<int16_t>(static_cast<unsigned char>(out.out[2 * i]) |
                                          (static_cast<unsigned char>(out.out[2 * i + 1]) << 8));
      energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(std::sqrt(energy / 441), 1000) << "the tone breaks at " << static_cast<double>(from) / 44100 << " s";
  }
  const auto values = progress();
  for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]);
  EXPECT_EQ(values.front(), 0.0);
  EXPECT_EQ(values.back(), 100.0);
  EXPECT_TRUE(no_text_folder_left());
}

// Two subtitles laid end to end, one high and one low in the frame: the frame
// at their boundary shows only the second, and each shows on its 30 frames.
TEST_F(EditExport, BackToBackSubtitlesNeverShareAFrame) {
  save_timeline({{.file_path = make_media("a.mp4", 3), .out = 3},
                 {.track = 2, .start = 0, .out = 1, .kind = "subtitle", .text = "上一句", .y = 0.05},
                 {.track = 2, .start = 1, .out = 1, .kind = "subtitle", .text = "下一句", .y = 0.95}});
  const auto dest = out_dir.path() / "subtitles.mp4";
  Reply r = export_to(dest);
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  int high = 0, low = 0, both = 0;
  for (const auto& frame : luma_frames(dest)) {
    const bool up = bright_pixels(frame, 160, 20, 560, 110) > 100, down = bright_pixels(frame, 160, 1170, 560, 1260) > 100;
    high += up;
    low += down;
    both += up && down;
  }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(high, 30);
  EXPECT_EQ(low, 30);
  const std::string boundary = luma_frame(dest, 1.0);
  EXPECT_EQ(bright_pixels(boundary, 160, 20, 560, 110), 0);
  EXPECT_GT(bright_pixels(boundary, 160, 1170, 560, 1260), 100);
}

// The sound lasts as long as the picture when the last clip has none.
TEST_F(EditExport, ASilentOrMutedLastClipKeepsTheSoundAsLongAsThePicture) {
  const auto a = make_media("a.mp4", 3), silent = make_media("silent.mp4", 2, true);
  const struct {
    const char* name;
    Clip last;
  } cases[] = {
      {"muted", {.file_path = a, .start = 3, .out = 2, .muted = 1}},
      {"silent file", {.file_path = silent, .start = 3, .out = 2}},
  };
  for (const auto& c : cases) {
    save_timeline({{.file_path = a, .out = 3}, c.last});
    const auto dest = out_dir.path() / (std::string(c.name) + ".mp4");
    Reply r = export_to(dest);
    ASSERT_EQ(r.kind, Reply::Kind::Value) << c.name << r.value.dump();
    const Json probed = probe(dest);
    EXPECT_NEAR(stream_duration(probed, "video"), 5.0, 0.04) << c.name;
    EXPECT_NEAR(stream_duration(probed, "audio"), 5.0, 0.04) << c.name;
  }
}

// A source whose picture starts half a second after its sound, with a flash
// and a beep recorded together at 1.5 s and 3.5 s on its clock: wherever a
// clip of it plays, and however it is read, flash and beep stay within a
// frame of each other and of their place.
TEST_F(EditExport, PictureAndSoundOfASourceStayTogetherWhenItsPictureStartsLate) {
  const std::string rel = "uploads/p1/late.mp4";
  const auto path = app->state.media_dir / rel;
  const auto picture = out_dir.path() / "picture.mp4", sound = out_dir.path() / "sound.m4a";
  std::filesystem::create_directories(path.parent_path());
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {kFfmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=black:s=64x64:r=30:d=5,drawbox=c=white:t=fill:enable='between(t,1,1.05)+between(t,3,3.05)'",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", picture.string()},
           {kFfmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
            "aevalsrc='if(between(t,1.5,1.55)+between(t,3.5,3.55),0.8*sin(2*PI*1000*t),0)':s=48000:d=5.5", "-c:a",
            "aac", sound.string()},
           {kFfmpeg, "-v", "error", "-y", "-itsoffset", "0.5", "-i", picture.string(), "-i", sound.string(), "-map",
            "0:v", "-map", "1:a", "-c", "copy", path.string()}}) {
    auto made = run_process(argv);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  const struct {
    Clip clip;
    double flash;  // seconds in the export
  } cases[] = {
      {{.file_path = rel, .start = 0, .in = 0, .out = 2}, 1.5},      // read from the start
      {{.file_path = rel, .start = 1, .in = 1, .out = 2}, 1.5},      // a late in point, still from the start
      {{.file_path = rel, .start = 0, .in = 3, .out = 4}, 0.5},      // read after a seek
  };
  for (const auto& c : cases) {
    save_timeline({c.clip});
    const auto dest = out_dir.path() / "synced.mp4";
    Reply r = export_to(dest);
    ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
    const double flash = first_flash(dest), beep = first_beep(dest);
    EXPECT_NEAR(flash, c.flash, 0.5 / 30) << c.clip.in;
    EXPECT_NEAR(beep, c.flash, 1.0 / 30) << c.clip.in;
    EXPECT_NEAR(beep, flash, 1.0 / 30) << c.clip.in;
  }
}

}  // namespace
}  // namespace vistora
