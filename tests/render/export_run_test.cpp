#include "render/export_run.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "support/fake_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

ExportPlan two_input_plan(bool audio) {
  ExportPlan plan;
  plan.total = 10;
  plan.inputs = {{"2.000", "/media/a.mp4"}, {"0.500", "/media/b.mp4"}};
  plan.graph_file = "/tmp/vs_sub_1/graph.txt";
  plan.has_audio = audio;
  return plan;
}

TEST(ExportArguments, InputsGraphFileMapsAndCodecsInOrder) {
  EXPECT_EQ(export_arguments(two_input_plan(true), "/out/a.mp4"),
            (std::vector<std::string>{"-y", "-threads", "1", "-ss", "2.000", "-i", "/media/a.mp4", "-threads", "1",
                                      "-ss", "0.500", "-i", "/media/b.mp4", "-filter_complex_script", "/tmp/vs_sub_1/graph.txt", "-map", "[vo]", "-map", "[ao]",
                                      "-c:a", "aac", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags",
                                      "+faststart", "-progress", "pipe:1", "-nostats", "/out/a.mp4"}));
  auto silent = export_arguments(two_input_plan(false), "/out/a.mp4");
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-an"), 1);
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "[ao]"), 0);
}

// Four hundred clips: no argument comes near the 128 KiB one argument may hold,
// as the graph, which does, goes in its file.
TEST(ExportArguments, FourHundredClipsPassTheGraphInItsFile) {
  TempDir media, temp;
  ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
  RenderSource source;
  for (int i = 0; i < 400; ++i) {
    EditClip c{.file_path = "uploads/p1/clip" + std::to_string(i) + ".mp4", .start_s = i * 0.1, .out_s = 0.1,
               .transition = "none", .volume = 1.0, .kind = "av"};
    source.clips.push_back(c);
  }
  auto plan = plan_export(source, media.path());
  ASSERT_TRUE(plan.ok()) << plan.error().detail;
  EXPECT_GT(plan->graph.size(), 128u * 1024);
  EXPECT_EQ(std::filesystem::file_size(plan->graph_file), plan->graph.size());
  for (const auto& arg : export_arguments(*plan, "/out/a.mp4")) EXPECT_LT(arg.size(), 4096u);
}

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
  EXPECT_EQ(lines.failure_detail(), "导出失败: ");
  for (int i = 1; i <= 20; ++i) {
    lines.add("  line " + std::to_string(i) + "\r");
    lines.add("   ");
  }
  EXPECT_EQ(lines.failure_detail(), "导出失败: line 20 | line 19 | line 18 | line 17 | line 16 | line 15");
}

TEST(ExportErrorLines, AFullDiskIsNamedHoweverManyClosingLinesFollow) {
  ExportErrorLines lines;
  lines.add("av_interleaved_write_frame(): No space left on device");
  for (int i = 1; i <= 20; ++i) lines.add("video:" + std::to_string(i) + "kB audio:0kB muxing overhead: unknown");
  lines.add("Conversion failed!");
  EXPECT_EQ(lines.failure_detail(), "导出失败: No space left on device");
}

// A stand-in for the media tool: reports progress on standard output, error
// lines on standard error, and ends with the code given in FAKE_EXIT.
class ExportRunWithFakeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    write_fake_program(tools.path(), "ffmpeg",
                       "printf 'frame=1\\nout_time_us=2500000\\nout_time_us=N/A\\n'\n"
                       "printf 'out_time_us=5000000\\nout_time_us=99000000\\n'\n"
                       "i=1; while [ $i -le 20 ]; do echo \"err $i\" >&2; i=$((i+1)); done\n"
                       "exit ${FAKE_EXIT:-0}\n");
  }
  Status run(ExportPlan plan) {
    return run_export(MediaTool({tools.path()}), std::move(plan), "/out/x.mp4", [&](double p) {
      std::lock_guard lock(mu);
      progress.push_back(p);
    });
  }
  ExportPlan plan_with_folder() {
    ExportPlan plan = two_input_plan(true);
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
  EXPECT_EQ(progress, (std::vector<double>{25.0, 50.0, 99.0, 100.0}));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExportRunWithFakeTool, AFailingToolKeepsItsNewestErrorLinesAndPushesNoHundred) {
  ScopedEnv exit_code("FAKE_EXIT", "3");
  auto done = run(plan_with_folder());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code, code::FFMPEG);
  EXPECT_EQ(done.error().detail, "导出失败: err 20 | err 19 | err 18 | err 17 | err 16 | err 15");
  EXPECT_EQ(progress, (std::vector<double>{25.0, 50.0, 99.0}));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExportRunWithFakeTool, AMissingToolFailsBeforeAnythingRunsAndStillRemovesTheFolder) {
  auto done = run_export(MediaTool({tools.path() / "none"}), plan_with_folder(), "/out/x.mp4", [](double) {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code, code::FFMPEG);
  EXPECT_TRUE(done.error().detail.starts_with("ffmpeg sidecar 未就绪: ")) << done.error().detail;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace vistora
