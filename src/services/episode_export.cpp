/*
 * Builds the subtitle file, the editing timeline and the file names of an episode as strings,
 * without touching files or shared state. Text passes through file_text first, by way of cue_text
 * for subtitles and xml_escape for the timeline's title. Both build_srt and build_fcpxml keep a
 * running clock in whole seconds that places each shot after the one before it.
 */
#include "services/episode_export.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "cloud/utf8.hpp"
#include "core/text.hpp"

namespace vistora {

namespace {

// The width is a minimum: 7 gives "07" and 123 gives "123".
std::string two_digits(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(n));
  return buf;
}

}  // namespace

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  // A sum overflows only when both numbers have the same sign, so the sign of `b` tells which
  // limit to hold.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

std::string srt_time(int64_t seconds) {
  // 3725 seconds: 1 hour, 125 left over for 2 minutes, and 5 seconds, read as "01:02:05,000".
  return two_digits(seconds / 3600) + ":" + two_digits(seconds % 3600 / 60) + ":" + two_digits(seconds % 60) + ",000";
}

std::string file_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The repair comes first, so that only valid UTF-8 is taken apart.
  for (char32_t cp : code_points(repair_utf8(text))) {
    bool control = cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
    // The mask ignores the lowest bit and the plane, so one test finds U+FFFE, U+FFFF, U+1FFFE and
    // their like in the other planes.
    bool noncharacter = (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF);
    if (!control && !noncharacter) append_utf8(out, cp);
  }
  return out;
}

std::string cue_text(std::string_view dialogue) {
  // Controls are removed before the trim, so that none at either end can shield the white space
  // behind it.
  std::string trimmed = trim_ws(file_text(dialogue));
  std::string out;
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t end = trimmed.find_first_of("\r\n", start);
    if (end == std::string::npos) end = trimmed.size();
    std::string_view line(trimmed.data() + start, end - start);
    // Trimmed only for the test: a kept line goes out with its own indentation.
    if (!trim_ws(line).empty()) {
      if (!out.empty()) out += '\n';
      out.append(line);
    }
    // Takes "\r\n" as one line end; a lone "\r" or "\n" counts as one too.
    if (end < trimmed.size() && trimmed[end] == '\r' && end + 1 < trimmed.size() && trimmed[end + 1] == '\n') ++end;
    start = end + 1;
  }
  // Readers start a cue at any line holding a timing arrow; a zero-width space
  // inside the arrow keeps a line of dialogue a line of dialogue.
  for (size_t at = out.find("-->"); at != std::string::npos; at = out.find("-->", at))
    out.replace(at, 3, "--\u200B>");
  return out;
}

SrtFile build_srt(const std::vector<ShotExportRow>& rows) {
  SrtFile file;
  int64_t clock = 0;
  for (const auto& row : rows) {
    int64_t start = clock;
    // The clock moves on before the checks for dialogue, so silent shots still take their time:
    // with lengths 5, 3 and 4 and a silent second shot, the cues run 0 to 5 and 8 to 12.
    clock = saturating_add(clock, std::max<int64_t>(row.duration_s, 0));
    if (!row.dialogue) continue;
    std::string text = cue_text(*row.dialogue);
    if (text.empty()) continue;
    // Counts only the cues written, so the numbers run from 1 without gaps.
    ++file.cues;
    file.text += std::to_string(file.cues) + "\n" + srt_time(start) + " --> " + srt_time(clock) + "\n" + text + "\n\n";
  }
  return file;
}

// Each character is escaped once in a single pass, so the "&" of an entity is not escaped again.
// The apostrophe stays, so the result fits attributes in double quotes, as build_fcpxml writes
// them.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : file_text(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string episode_file_name(int64_t episode_no, std::string_view ext) {
  return "E" + two_digits(episode_no) + std::string(ext);
}

std::string clip_name(int64_t episode_no, int64_t scene_no, int64_t shot_no) {
  return "E" + two_digits(episode_no) + "_S" + two_digits(scene_no) + "_C" + two_digits(shot_no);
}

std::string take_export_name(int64_t episode_no, int64_t scene_no, int64_t shot_no, int64_t take_no) {
  return clip_name(episode_no, scene_no, shot_no) + "_take" + std::to_string(take_no) + ".mp4";
}

std::string build_fcpxml(std::string_view project_title, int64_t episode_no, const std::vector<FcpClip>& clips) {
  std::string assets, spine;
  int64_t offset = 0;
  for (const auto& clip : clips) {
    // The index links the asset to its place on the storyline, so it must be unique among `clips`.
    std::string index = std::to_string(clip.index), seconds = std::to_string(clip.seconds) + "s";
    // The name goes in unescaped; it must come from clip_name, whose output holds nothing that XML
    // reserves.
    assets += "      <asset id=\"a" + index + "\" name=\"" + clip.name + "\" start=\"0s\" duration=\"" + seconds +
              "\" hasVideo=\"1\" hasAudio=\"1\">\n";
    assets += "<media-rep kind=\"original-media\" src=\"./" + clip.name + ".mp4\"/>\n";
    assets += "      </asset>\n";
    spine += "            <asset-clip ref=\"a" + index + "\" offset=\"" + std::to_string(offset) + "s\" duration=\"" +
             seconds + "\" name=\"" + clip.name + "\"/>\n";
    // Clips of 4 and 6 seconds start at 0 and 4, and the final 10 becomes the length of the
    // sequence.
    offset = saturating_add(offset, clip.seconds);
  }
  // The title is free text, so it is escaped here, together with the episode's name.
  std::string project = xml_escape(std::string(project_title) + " " + episode_file_name(episode_no, ""));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE fcpxml>\n"
         "<fcpxml version=\"1.9\">\n"
         "  <resources>\n"
         "      <format id=\"r1\" name=\"FFVideoFormatRateUndefined\" frameDuration=\"1/25s\"/>\n" +
         assets +
         "  </resources>\n"
         "  <library>\n"
         "    <event name=\"Vistora\">\n"
         "      <project name=\"" + project + "\">\n"
         "        <sequence format=\"r1\" duration=\"" + std::to_string(offset) + "s\" tcStart=\"0s\">\n"
         "          <spine>\n" +
         spine +
         "          </spine>\n"
         "        </sequence>\n"
         "      </project>\n"
         "    </event>\n"
         "  </library>\n"
         "</fcpxml>\n";
}

}  // namespace vistora
