/*
 * Checks the export from a finished plan to ffmpeg's end: the arguments for a run and for joining
 * several, the list of runs, the reading of progress lines and the choice of error lines, then
 * run_export as a whole with a shell script in ffmpeg's place. The fixture's run() moves a plan
 * into run_export and collects the reported percentages. The plan's temporary folder goes with the
 * plan, so its path is kept apart to check that it is gone.
 */
#include "render/export_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>

#include "support/fake_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// A plan of `runs` runs of five seconds, each reading two inputs.
ExportPlan plan_of_runs(bool audio, int runs = 1) {
  // Five seconds are 150 frames at 30 a second, so run 1 starts at frame 150. One input has a seek
  // and the other none, which covers both forms.
  ExportPlan plan;
  plan.total = 5.0 * runs;
  for (int i = 0; i < runs; ++i)
    plan.runs.push_back({.first_frame = 150 * i,
                         .frames = 150,
                         .inputs = {{"2.000", "/media/a.mp4"}, {"", "/media/b.mp4"}},
                         .graph_file = "/tmp/vs_sub_1/graph" + std::to_string(i) + ".txt"});
  plan.has_audio = audio;
  return plan;
}

// ffmpeg applies an option before -i to the input that follows, so each input has its own
// -threads, and an empty start leaves -ss out. The last parameter is true when the run writes the
// final file.
TEST(RunArguments, InputsGraphFileMapsAndCodecsInOrder) {
  const ExportPlan plan = plan_of_runs(true);
  EXPECT_EQ(run_arguments(plan, plan.runs[0], "/out/a.mp4", true),
            (std::vector<std::string>{"-nostdin", "-hide_banner", "-v", "error", "-y", "-threads", "1", "-ss", "2.000",
                                      "-i", "/media/a.mp4", "-threads", "1", "-i", "/media/b.mp4",
                                      "-filter_complex_script", "/tmp/vs_sub_1/graph0.txt", "-map", "[vo]", "-map",
                                      "[ao]", "-c:a", "aac", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags",
                                      "+faststart", "-progress", "pipe:1", "-nostats", "/out/a.mp4"}));
  // A run joined later keeps its sound lossless, in a file the joining reads.
  auto part = run_arguments(plan, plan.runs[0], "/tmp/run0.mov", false);
  EXPECT_EQ(std::vector<std::string>(part.end() - 12, part.end()),
            (std::vector<std::string>{"-c:a", "pcm_s16le", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov",
                                      "-progress", "pipe:1", "-nostats", "/tmp/run0.mov"}));
  const ExportPlan silent_plan = plan_of_runs(false);
  auto silent = run_arguments(silent_plan, silent_plan.runs[0], "/out/a.mp4", true);
  // A graph without sound has no [ao] label, and mapping a missing one would make ffmpeg fail.
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-an"), 1);
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "[ao]"), 0);
}

// The parts hold uncompressed sound, so encoding it here compresses it a single time over the
// whole length. The picture is already H.264 in the parts and is copied without loss.
TEST(JoinArguments, CopiesThePictureAndEncodesTheSoundOnce) {
  EXPECT_EQ(join_arguments(plan_of_runs(true, 2), "/tmp/runs.ffconcat", "/out/a.mp4"),
            (std::vector<std::string>{"-nostdin", "-hide_banner", "-v", "error", "-y", "-f", "concat", "-i",
                                      "/tmp/runs.ffconcat", "-map", "0:v", "-c:v", "copy", "-map", "0:a", "-c:a",
                                      "aac", "-movflags", "+faststart", "-progress", "pipe:1", "-nostats",
                                      "/out/a.mp4"}));
  auto silent = join_arguments(plan_of_runs(false, 2), "/tmp/runs.ffconcat", "/out/a.mp4");
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "0:a"), 0);
}

// Runs of 1, 31 and 2 frames: each length is the difference of the runs'
// starts in whole microseconds, so no start drifts however many runs there are.
TEST(RunList, EveryRunStartsWhereItsFirstFrameLies) {
  ExportPlan plan;
  // The starts are 0, 0.033333 and 1.066667 s and the end 1.133333 s, so the second length is
  // 1.066667 - 0.033333 = 1.033334. Rounding 31/30 by itself would give 1.033333 and lose a
  // microsecond.
  plan.runs = {{.first_frame = 0, .frames = 1}, {.first_frame = 1, .frames = 31}, {.first_frame = 32, .frames = 2}};
  EXPECT_EQ(run_list(plan, {"run0.mov", "run1.mov", "run2.mov"}),
            "ffconcat version 1.0\n"
            "file run0.mov\nduration 0.033333\n"
            "file run1.mov\nduration 1.033334\n"
            "file run2.mov\nduration 0.066666\n");
}

// Four hundred clips: no argument comes near the 128 KiB one argument may hold,
// as the graphs, which together do, go in their files, and no run reads more
// than a few inputs.
TEST(RunArguments, FourHundredClipsPassTheGraphsInTheirFiles) {
  TempDir media, temp;
  ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
  RenderSource source;
  for (int i = 0; i < 400; ++i) {
    // Each clip lasts 0.1 s, three frames, so twelve of them last 1.2 s and the higher input limit
    // for short runs holds: 33 runs of twelve and a last one of four.
    EditClip c{.file_path = "uploads/p1/clip" + std::to_string(i) + ".mp4", .start_s = i * 0.1, .out_s = 0.1,
               .transition = "none", .volume = 1.0, .kind = "av"};
    source.clips.push_back(c);
  }
  auto plan = plan_export(source, media.path());
  ASSERT_TRUE(plan.ok()) << plan.error().detail;
  size_t graphs = 0;
  int64_t frames = 0;
  for (const auto& run : plan->runs) {
    graphs += run.graph.size();
    EXPECT_EQ(run.first_frame, frames);
    frames += run.frames;
    EXPECT_LE(run.inputs.size(), kInputsPerShortRun);
    EXPECT_EQ(std::filesystem::file_size(run.graph_file), run.graph.size());
    for (const auto& arg : run_arguments(*plan, run, "/out/a.mp4", false)) EXPECT_LT(arg.size(), 4096u);
  }
  EXPECT_EQ(frames, 1200);
  // Makes sure the graphs would pass the limit if they were one argument; with smaller ones the
  // test would prove nothing.
  EXPECT_GT(graphs, 128u * 1024);
  EXPECT_EQ(plan->runs.size(), 34u);
}

// Positions are microseconds out of a ten-second render: 2500000 is 25 percent. The result is held
// between 0 and 99, which leaves 100 for an export that has ended well. The whole value must be a
// finite number, which rules out 12abc, N/A and inf.
TEST(ExportProgressOf, ReadsTheOutputPositionAsPercentOfTheRender) {
  const struct {
    const char* line;
    std::optional<double> percent;
  } cases[] = {
      {"out_time_us=2500000", 25.0},   {"out_time_us=12000000", 99.0}, {"out_time_us=-5", 0.0},
      {"out_time_us=  5000000 ", 50.0}, {"   out_time_us=1000000", 10.0}, {"out_time_us=N/A", std::nullopt},
      {"out_time_us=", std::nullopt},  {"out_time_ms=2500000", std::nullopt}, {"frame=12", std::nullopt},
      {"out_time_us=12abc", std::nullopt}, {"out_time_us=inf", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = export_progress_of(c.line, 10);
    ASSERT_EQ(p.has_value(), c.percent.has_value()) << c.line;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.percent) << c.line;
    }
  }
}

TEST(ExportErrorLines, KeepsTwelveAndShowsTheSixNewestFirst) {
  ExportErrorLines lines;
  EXPECT_EQ(lines.failure_detail({.code = 1}, "/home/u/film.mp4"), "导出失败: ");
  // Blank lines are dropped and spaces and carriage returns trimmed, or the blanks added here
  // would take half of the six places.
  for (int i = 1; i <= 20; ++i) {
    lines.add("  line " + std::to_string(i) + "\r");
    lines.add("   ");
  }
  EXPECT_EQ(lines.failure_detail({.code = 1}, "/home/u/film.mp4"),
            "导出失败: line 20 | line 19 | line 18 | line 17 | line 16 | line 15");
}

// A full disk or the file-size limit names the user's file and the reason,
// however many closing lines follow; a tool ended by a signal says so.
TEST(ExportErrorLines, TheReasonANameOrTheSignalInsteadOfTheToolsClosingLines) {
  // SIGXFSZ is sent when a file grows past the size limit, so it gives "File too large" with no
  // line to read it from. The third case ends with 0 and still gets its reason from the line.
  const struct {
    std::vector<std::string> lines;
    ChildExit exit;
    std::string detail;
  } cases[] = {
      {{"av_interleaved_write_frame(): No space left on device", "Conversion failed!"}, {.code = 1},
       "导出失败: /home/u/film.mp4: No space left on device"},
      {{"[mov @ 0x1] Error writing: File too large", "Conversion failed!"}, {.code = 1},
       "导出失败: /home/u/film.mp4: File too large"},
      {{"Error writing trailer of /out/.vistora-1.part.mp4: Disk quota exceeded"}, {.code = 0},
       "导出失败: /home/u/film.mp4: Disk quota exceeded"},
      {{}, {.signal = SIGXFSZ}, "导出失败: /home/u/film.mp4: File too large"},
      {{}, {.signal = SIGKILL}, "导出失败: ffmpeg ended by signal 9"},
  };
  for (const auto& c : cases) {
    ExportErrorLines lines;
    for (const auto& line : c.lines) {
      lines.add(line);
      // Twenty more lines push the reason out of the newest ones, so it can be named only if add()
      // keeps it apart.
      for (int i = 1; i <= 20; ++i) lines.add("closing line " + std::to_string(i));
    }
    EXPECT_EQ(lines.failure_detail(c.exit, "/home/u/film.mp4"), c.detail);
  }
  // A known reason at the end replaces the rest of the message, the temporary path included; any
  // other message is kept whole.
  EXPECT_EQ(write_failure_detail("cannot write the filter graph to /tmp/vs_sub_1/graph0.txt: No space left on device",
                                 "/home/u/film.mp4"),
            "导出失败: /home/u/film.mp4: No space left on device");
  EXPECT_EQ(write_failure_detail("export dir does not exist", "/home/u/film.mp4"), "导出失败: export dir does not exist");
}

// A stand-in for the media tool: reports progress on standard output, error
// lines on standard error, and ends with the code given in FAKE_EXIT.
class ExportRunWithFakeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three lines give a position: 2.5 s, 5 s and 99 s. FAKE_LAST_ERROR is printed after the
    // twenty error lines, so it is the newest. Both variables are read when the script runs, so a
    // test must set them before run().
    write_fake_program(tools.path(), "ffmpeg",
                       "printf 'frame=1\\nout_time_us=2500000\\nout_time_us=N/A\\n'\n"
                       "printf 'out_time_us=5000000\\nout_time_us=99000000\\n'\n"
                       "i=1; while [ $i -le 20 ]; do echo \"err $i\" >&2; i=$((i+1)); done\n"
                       "[ -z \"$FAKE_LAST_ERROR\" ] || echo \"$FAKE_LAST_ERROR\" >&2\n"
                       "exit ${FAKE_EXIT:-0}\n");
  }
  Status run(ExportPlan plan) {
    return run_export(MediaTool({tools.path()}), std::move(plan), "/out/x.mp4", "/home/u/film.mp4", [&](double p) {
      std::lock_guard lock(mu);
      progress.push_back(p);
    });
  }
  ExportPlan plan_with_folder(int runs = 1) {
    ExportPlan plan = plan_of_runs(true, runs);
    plan.temp_folder = TempFolder::create("vs_sub_").value();
    folder = plan.temp_folder->path();
    return plan;
  }

  TempDir tools;
  std::mutex mu;
  std::vector<double> progress;
  std::filesystem::path folder;
};

TEST_F(ExportRunWithFakeTool, ProgressThenExactlyOneHundredAndTheTextFolderIsGone) {
  auto done = run(plan_with_folder());
  ASSERT_TRUE(done.ok()) << done.error().detail;
  // Over a run of 5 s, 2.5 s is half: 2 + 97 × 0.5 = 50.5. The positions 5 s and 99 s are both
  // held at 99 percent, giving 98.03 twice, and 100 comes from the end of the export and not from
  // a line.
  EXPECT_EQ(progress, (std::vector<double>{2 + 97 * 0.5, 2 + 97 * 0.99, 2 + 97 * 0.99, 100.0}));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Two runs and their joining: the progress rises over the whole export.
TEST_F(ExportRunWithFakeTool, ProgressRisesOverEveryRunAndTheJoining) {
  auto done = run(plan_with_folder(2));
  ASSERT_TRUE(done.ok()) << done.error().detail;
  ASSERT_EQ(progress.size(), 10u);  // three lines from each of three runs, then 100
  // Two runs share 95 points, 47.5 each, and each is measured against its own 5 s. The joining has
  // 2 points from 97 on and is measured against the whole 10 s, so 2.5 s is a quarter: 97.5.
  EXPECT_DOUBLE_EQ(progress[0], 2 + 47.5 * 0.5);
  EXPECT_DOUBLE_EQ(progress[3], 2 + 47.5 + 47.5 * 0.5);
  EXPECT_DOUBLE_EQ(progress[6], 97 + 2 * 0.25);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  EXPECT_EQ(progress.back(), 100.0);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExportRunWithFakeTool, AFailingToolKeepsItsNewestErrorLinesAndPushesNoHundred) {
  ScopedEnv exit_code("FAKE_EXIT", "3");
  auto done = run(plan_with_folder());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code, code::FFMPEG);
  EXPECT_EQ(done.error().detail, "导出失败: err 20 | err 19 | err 18 | err 17 | err 16 | err 15");
  EXPECT_EQ(progress, (std::vector<double>{2 + 97 * 0.5, 2 + 97 * 0.99, 2 + 97 * 0.99}));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The tool ends with 0 when only finishing its file failed, the file cut short.
// Its lines name the user's file, never the temporary one it writes.
TEST_F(ExportRunWithFakeTool, AFileTheToolCouldNotFinishFailsThoughTheToolEndsWithZero) {
  // Input/output error is not among the reasons shown alone, so the newest six lines are kept,
  // with the user's path put in place of the temporary one.
  const struct {
    std::string line, detail;
  } cases[] = {
      {"Error writing trailer of /out/x.mp4: No space left on device",
       "导出失败: /home/u/film.mp4: No space left on device"},
      {"Error closing file /out/x.mp4: File too large", "导出失败: /home/u/film.mp4: File too large"},
      {"Error writing trailer of /out/x.mp4: Input/output error",
       "导出失败: Error writing trailer of /home/u/film.mp4: Input/output error | err 20 | err 19 | err 18 | err 17 | "
       "err 16"},
  };
  for (const auto& c : cases) {
    ScopedEnv last("FAKE_LAST_ERROR", c.line.c_str());
    progress.clear();
    auto done = run(plan_with_folder());
    ASSERT_FALSE(done.ok()) << c.line;
    EXPECT_EQ(done.error().code, code::FFMPEG);
    EXPECT_EQ(done.error().detail, c.detail);
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 100.0) == progress.end()) << c.line;
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

// The folder searched does not exist, so no script starts; the plan was already handed over and
// its folder goes with it here too.
TEST_F(ExportRunWithFakeTool, AMissingToolFailsBeforeAnythingRunsAndStillRemovesTheFolder) {
  auto done = run_export(MediaTool({tools.path() / "none"}), plan_with_folder(), "/out/x.mp4", "/home/u/film.mp4",
                         [](double) {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code, code::FFMPEG);
  EXPECT_TRUE(done.error().detail.starts_with("ffmpeg sidecar 未就绪: ")) << done.error().detail;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace vistora
