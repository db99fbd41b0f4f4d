#include "services/speech_mix.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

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
  std::vector<EditTrack> tracks{{-1, "audio", 0, 0}, {0, "video", 0, 0}, {2, "video", 0, 1}};

  auto heard = audible_clips({muted, subtitle, text, on_muted_track, music, media_clip("v.mp4")}, tracks);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].file_path, "music.mp3");
  EXPECT_EQ(heard[1].file_path, "v.mp4");
  EXPECT_TRUE(audible_clips({muted, subtitle, text, on_muted_track}, tracks).empty());
}

TEST(SpeechMix, OneClipMakesTheWholeCommandLine) {
  TempDir media;
  EditClip c = media_clip("p/a.mp4", 0, 2.0004);
  c.in_s = 1.5;
  c.out_s = 3.0;
  auto args = speech_mix_args({c}, media.path(), "/tmp/out.mp3");
  ASSERT_TRUE(args.ok());
  std::vector<std::string> expected{
      "-y", "-ss", "1.500", "-i", (media.path() / "p/a.mp4").string(), "-filter_complex",
      "[0:a]atrim=duration=1.500,asetpts=PTS-STARTPTS,aresample=16000,adelay=2000:all=1[a0];[a0]amix=inputs=1:"
      "normalize=0:duration=longest[ao]",
      "-map", "[ao]", "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame", "-q:a", "5", "/tmp/out.mp3"};
  EXPECT_EQ(*args, expected);
}

TEST(SpeechMix, VolumesDelaysAndSpans) {
  TempDir media;
  struct Case {
    double volume, start;
    std::optional<double> out;
    std::string filter;  // of clip [0:a]
  };
  std::vector<Case> cases{
      {1.0005, 0, std::nullopt, "[0:a]atrim=duration=4.000,asetpts=PTS-STARTPTS,aresample=16000,adelay=0:all=1[a0];"},
      {-0.5, -1, std::nullopt,
       "[0:a]atrim=duration=4.000,asetpts=PTS-STARTPTS,aresample=16000,volume=0.000,adelay=0:all=1[a0];"},
      {0.5, 1.2345, 0.05,
       "[0:a]atrim=duration=0.100,asetpts=PTS-STARTPTS,aresample=16000,volume=0.500,adelay=1235:all=1[a0];"},
  };
  for (const auto& c : cases) {
    EditClip clip = media_clip("a.mp4", 0, c.start, c.volume);
    clip.out_s = c.out;
    auto args = speech_mix_args({clip, media_clip("b.mp4", 0, 3)}, media.path(), "o.mp3");
    ASSERT_TRUE(args.ok());
    const std::string& graph = (*args)[10];
    EXPECT_TRUE(graph.starts_with(c.filter)) << graph;
    EXPECT_TRUE(graph.ends_with("[a0][a1]amix=inputs=2:normalize=0:duration=longest[ao]")) << graph;
    EXPECT_EQ(graph.find(' '), std::string::npos);
  }
}

TEST(SpeechMix, AClipFileOutsideTheMediaFolderIsRefused) {
  TempDir media;
  auto args = speech_mix_args({media_clip("../secret.wav")}, media.path(), "o.mp3");
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().code, "E_PARAM");
}

}  // namespace
}  // namespace vistora
