#pragma once
// Records that exist only as command answers: the account status, project title
// suggestions, the counts of a take export and a language-model review.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vistora {

struct AuthStatus {
  bool logged_in = false;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> plan;
  int64_t credits = 0;

  Json to_json() const;
};

// One suggested title with its one-line summary.
struct ProjectCandidate {
  std::string title;
  std::string logline;  // empty when the model gave none

  Json to_json() const;
  // One element of the model's candidate list; nothing when it has no string
  // `title`. Texts are taken untrimmed, so an empty title still counts.
  static std::optional<ProjectCandidate> from_json_value(const Json& element);
};

struct ExportTakesResult {
  int64_t exported = 0;
  int64_t skipped = 0;  // selected takes whose file was not found

  Json to_json() const;
};

// One problem a review found; `severity` is meant to be "high", "medium" or
// "low" but any text is kept.
struct ReviewIssue {
  std::string category;
  std::string severity;
  std::string title;
  std::string detail;
  std::string suggestion;

  Json to_json() const;
  // An object or an array of the five texts by position; see `ReviewResult`.
  static Expected<ReviewIssue, std::string> from_json_value(const Json& v);
};

struct ReviewResult {
  std::string summary;
  std::vector<ReviewIssue> issues;
  std::string revised;

  Json to_json() const;
  // The model's review: an object (other keys ignored) or an array of the
  // fields by position, any of them missing. A text that is not a JSON string,
  // `issues` that is not an array of issues, or a longer array refuses the whole.
  static Expected<ReviewResult, std::string> from_json_value(const Json& v);
};

}  // namespace vistora
