#pragma once
// The texts of an episode's side exports: the SubRip subtitle file, the FCPXML
// editing timeline and the names given to exported take files. Pure functions:
// the commands read the rows and write the files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/package_rows.hpp"

namespace vistora {

// `a + b` held at the largest int64 instead of wrapping (package data can carry
// any length).
int64_t saturating_add(int64_t a, int64_t b);

// "HH:MM:SS,000" for a running time of `seconds` (hours take as many digits as
// they need: 100 hours read 100:00:00,000).
std::string srt_time(int64_t seconds);

// `text` as other programs can read it: bytes that are not UTF-8 become U+FFFD,
// and the C0 controls but tab, line feed and carriage return (a NUL ends some
// readers' file) and the noncharacters (U+FDD0 … U+FDEF, U+xFFFE, U+xFFFF) are
// removed.
std::string file_text(std::string_view text);

// A shot's line as one cue's text: `file_text`, trimmed, line ends made "\n",
// blank lines dropped, since a blank line would end the cue early, and every
// "-->" broken by a zero-width space, so no line reads as a cue's timing.
std::string cue_text(std::string_view dialogue);

struct SrtFile {
  std::string text;  // empty when no shot has a line
  int32_t cues = 0;
};

// Lays the shots end to end (a negative length counts as 0) and makes one cue
// per shot that has a line.
SrtFile build_srt(const std::vector<ShotExportRow>& rows);

// `file_text(text)` with & < > " escaped (ampersand first): nothing is left
// that XML 1.0 forbids.
std::string xml_escape(std::string_view text);

// "E07" + ext for episode 7: at least two digits.
std::string episode_file_name(int64_t episode_no, std::string_view ext);

// "E01_S02_C03" for episode 1, scene 2, shot 3.
std::string clip_name(int64_t episode_no, int64_t scene_no, int64_t shot_no);

// "E01_S01_C02_take3.mp4".
std::string take_export_name(int64_t episode_no, int64_t scene_no, int64_t shot_no, int64_t take_no);

struct FcpClip {
  int64_t index = 0;   // the row's position among all the episode's shots
  std::string name;    // from `clip_name`; its file is name + ".mp4"
  int64_t seconds = 0; // the shot's planned length, at least 0
};

// The FCPXML 1.9 document laying `clips` end to end on one storyline, named
// "{title} E{no:02}".
std::string build_fcpxml(std::string_view project_title, int64_t episode_no, const std::vector<FcpClip>& clips);

}  // namespace vistora
