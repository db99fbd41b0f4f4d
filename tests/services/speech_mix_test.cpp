/*
 * Checks how edit clips on a timeline become an ffmpeg command that mixes their sound into one
 * mono 16 kHz MP3. audible_clips picks the clips that can be heard; speech_mix_args returns the
 * argument list and writes the filter graph to mix_graph.txt in the work folder, so the tests look
 * at both. Positions and lengths stand in the graph as whole samples, 16000 to the second, and
 * gaps before clips become generated silence. ffmpeg is not run, and the tests create no media
 * files.
 */
#include "services/speech_mix.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// The source lasts 4 s, which is 64000 samples at 16 kHz, the length expected in the graph when
// neither an out point nor a negative start shortens the clip.
EditClip media_clip(std::string file, int64_t track = 0, double start = 0, double volume = 1.0) {
  EditClip c;
  c.file_path = std::move(file);
  c.track = track;
  c.start_s = start;
  c.volume = volume;
  c.kind = "av";
  c.src_duration = 4.0;
  return c;
}

TEST(SpeechMix, OnlyHeardClipsWithAFileAreMixed) {
  EditClip muted = media_clip("m.mp4");
  muted.muted = 1;
  EditClip subtitle = media_clip("s.mp4");
  subtitle.kind = "subtitle";
  EditClip text = media_clip("");
  text.kind = "text";
  EditClip on_muted_track = media_clip("t.mp4", 2);
  EditClip music = media_clip("music.mp3", -1);
  music.kind = "audio";
  // Track 2 alone has a 1 in its last field, so on_muted_track is left out although its own muted
  // flag was not set.
  std::vector<EditTrack> tracks{{-1, "audio", 0, 0}, {0, "video", 0, 0}, {2, "video", 0, 1}};

  auto heard = audible_clips({muted, subtitle, text, on_muted_track, music, media_clip("v.mp4")}, tracks);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].file_path, "music.mp3");
  EXPECT_EQ(heard[1].file_path, "v.mp4");
  EXPECT_TRUE(audible_clips({muted, subtitle, text, on_muted_track}, tracks).empty());
}

TEST(SpeechMix, OneClipMakesTheWholeCommandLineAndTheGraphGoesThroughAFile) {
  TempDir media, work;
  EditClip c = media_clip("p/a.mp4", 0, 2.0004);
  c.in_s = 1.5;
  c.out_s = 3.0;
  auto args = speech_mix_args({c}, media.path(), work.path(), "/tmp/out.mp3");
  ASSERT_TRUE(args.ok());
  // The graph's whole_len of 56006 is the 32006 samples of silence in g0 plus the clip's 24000.
  const auto graph_file = work.path() / "mix_graph.txt";
  // The options from -map to -q:a apply to the output named after them, so the output path has to
  // come last.
  std::vector<std::string> expected{
      "-y", "-i", (media.path() / "p/a.mp4").string(), "-filter_complex_script", graph_file.string(),
      "-map", "[ao]", "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame", "-q:a", "5", "/tmp/out.mp3"};
  EXPECT_EQ(*args, expected);
  // 2.0004 s is sample 32006 at 16 kHz, where the source is at 1.499975 s,
  // read from the file's start; the clip lasts 1.5 s.
  EXPECT_EQ(read_file(graph_file),
            "[0:a]asetpts=PTS-1.499975/TB,aresample=16000:first_pts=0,aformat=channel_layouts=mono,apad,"
            "atrim=end_sample=24000,asetpts=N/SR/TB[a0];"
            "anullsrc=r=16000:cl=mono,atrim=end_sample=32006[g0];[g0][a0]concat=n=2:v=0:a=1[l0];"
            "[l0]apad=whole_len=56006[ao]");
}

TEST(SpeechMix, VolumesStartsAndSpans) {
  TempDir media, work;
  struct Case {
    double volume, start;
    std::optional<double> out;
    std::string filter;  // of clip 0
  };
  // A volume of 1.0005 counts as unchanged and gets no volume filter, while -0.5 is raised to 0.
  // In the last case 0.05 s would be 800 samples, yet 1600 are expected: so short a clip is
  // lengthened to 0.1 s.
  std::vector<Case> cases{
      {1.0005, 0, std::nullopt,
       "[0:a]aresample=16000:first_pts=0,aformat=channel_layouts=mono,apad,atrim=end_sample=64000,asetpts=N/SR/TB[a0];"},
      // What lies before 0 is cut: one second of the four.
      {-0.5, -1, std::nullopt,
       "[0:a]asetpts=PTS-1.000000/TB,aresample=16000:first_pts=0,aformat=channel_layouts=mono,volume=0.000,apad,"
       "atrim=end_sample=48000,asetpts=N/SR/TB[a0];"},
      {0.5, 1.2345, 0.05,
       "[0:a]aresample=16000:first_pts=0,aformat=channel_layouts=mono,volume=0.500,apad,"
       "atrim=end_sample=1600,asetpts=N/SR/TB[a0];"},
  };
  for (const auto& c : cases) {
    EditClip clip = media_clip("a.mp4", 0, c.start, c.volume);
    clip.out_s = c.out;
    // The second clip starts at 3 s and lasts 4 s, so each mix ends at 7 s, the 112000 samples of
    // whole_len.
    auto args = speech_mix_args({clip, media_clip("b.mp4", 0, 3)}, media.path(), work.path(), "o.mp3");
    ASSERT_TRUE(args.ok());
    EXPECT_EQ((*args)[1], "-i");  // near its start a file is read without a seek
    const std::string graph = read_file(work.path() / "mix_graph.txt");
    EXPECT_NE(graph.find(c.filter), std::string::npos) << graph;
    // A comma precedes apad when the clips overlap and pass through amix first; a closing bracket
    // does when both fit in one lane.
    EXPECT_TRUE(graph.ends_with(",apad=whole_len=112000[ao]") || graph.ends_with("]apad=whole_len=112000[ao]"))
        << graph;
    EXPECT_EQ(graph.find(' '), std::string::npos);
  }
}

TEST(SpeechMix, ManyClipsMixOnlyAsManyLanesAsSoundsAtOnce) {
  TempDir media, work;
  std::vector<EditClip> clips;
  for (int i = 0; i < 1200; ++i) clips.push_back(media_clip("a.mp4", 0, i * 4.0));  // back to back
  clips.push_back(media_clip("music.mp3", -1, 0));
  auto args = speech_mix_args(clips, media.path(), work.path(), "o.mp3");
  ASSERT_TRUE(args.ok());
  const std::string graph = read_file(work.path() / "mix_graph.txt");
  EXPECT_GT(graph.size(), 128u * 1024);  // more than one argument may hold
  // The 1200 clips follow one another in lane l0 and only the music sounds at the same time, so
  // amix has 2 inputs, not 1201. The length is 1200 * 4 s = 4800 s, or 76800000 samples.
  EXPECT_TRUE(graph.ends_with("[l0][a1200]amix=inputs=2:normalize=0:duration=longest,apad=whole_len=76800000[ao]"))
      << graph.substr(graph.size() - 200);
  EXPECT_EQ(graph.find("adelay"), std::string::npos);
}

TEST(SpeechMix, AClipFileOutsideTheMediaFolderIsRefused) {
  TempDir media;
  // Other tests also name files that they do not create and still succeed, so this refusal comes
  // from the path and not from a missing file.
  auto args = speech_mix_args({media_clip("../secret.wav")}, media.path(), media.path(), "o.mp3");
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().code, "E_PARAM");
}

}  // namespace
}  // namespace vistora
