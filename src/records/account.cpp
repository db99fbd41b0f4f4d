/*
 * Turns account, suggestion, export and review records into JSON and reads a language model's
 * answers back. The writers hand a field table to `write_object`, and the two review readers hand
 * the same tables to `read_proposed`, so reading and writing share keys and order. A review's
 * issues are decoded one by one through `ReviewIssue::from_json_value`, so one refused issue
 * refuses the review. Title candidates are read by hand instead, and yield nothing rather than a
 * reason.
 */
#include "records/account.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kAuthFields = std::tuple{
    field("logged_in", &AuthStatus::logged_in),
    field("email", &AuthStatus::email),
    field("nickname", &AuthStatus::nickname),
    field("plan", &AuthStatus::plan),
    field("credits", &AuthStatus::credits),
};

const auto kCandidateFields = std::tuple{
    field("title", &ProjectCandidate::title),
    field("logline", &ProjectCandidate::logline),
};

const auto kExportFields = std::tuple{
    field("exported", &ExportTakesResult::exported),
    field("skipped", &ExportTakesResult::skipped),
};

const auto kIssueFields = std::tuple{
    field("category", &ReviewIssue::category),
    field("severity", &ReviewIssue::severity),
    field("title", &ReviewIssue::title),
    field("detail", &ReviewIssue::detail),
    field("suggestion", &ReviewIssue::suggestion),
};

// The order here is also the array form: ["Good", [], "Text"] fills `summary`, `issues` and
// `revised`, so moving a line changes what such an answer means.
const auto kReviewFields = std::tuple{
    field("summary", &ReviewResult::summary),
    field("issues", &ReviewResult::issues),
    field("revised", &ReviewResult::revised),
};

}  // namespace

Json AuthStatus::to_json() const { return records::write_object(*this, kAuthFields); }

Json ProjectCandidate::to_json() const { return records::write_object(*this, kCandidateFields); }

std::optional<ProjectCandidate> ProjectCandidate::from_json_value(const Json& element) {
  const std::string* title = json_string_member(element, "title");
  if (!title) return std::nullopt;
  const std::string* logline = json_string_member(element, "logline");
  return ProjectCandidate{*title, logline ? *logline : std::string()};
}

Json ExportTakesResult::to_json() const { return records::write_object(*this, kExportFields); }

Json ReviewIssue::to_json() const { return records::write_object(*this, kIssueFields); }

Json ReviewResult::to_json() const { return records::write_object(*this, kReviewFields); }

Expected<ReviewIssue, std::string> ReviewIssue::from_json_value(const Json& v) {
  // {"title": "Pacing"} is accepted with the other four texts empty, but {"title": null} is
  // refused, because null counts as a given value of the wrong type.
  return records::read_proposed<ReviewIssue>(v, "struct ReviewIssue", kIssueFields);
}

Expected<ReviewResult, std::string> ReviewResult::from_json_value(const Json& v) {
  return records::read_proposed<ReviewResult>(v, "struct ReviewResult", kReviewFields);
}

}  // namespace vistora
