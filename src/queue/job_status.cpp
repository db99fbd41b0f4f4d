/*
 * Reduces the cloud's replies to plain values the job can branch on, and paces how often it asks
 * again.
 */
#include "queue/job_status.hpp"

#include <algorithm>
#include <array>

namespace vistora {

namespace {

std::optional<std::string> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

JobStatus job_status_from_reply(const Json& reply) {
  JobStatus out;
  // A reply without a status gives the empty text, which counts as neither succeeded nor failed,
  // so the job polls on.
  out.status = text_member(reply, "status").value_or("");
  out.error_code = text_member(reply, "error_code");
  out.error_msg = text_member(reply, "error_msg");
  if (reply.is_object() && reply.contains("result")) {
    const Json& result = reply["result"];
    out.video_url = text_member(result, "video_url");
    if (result.is_object() && result.contains("image_urls") && result["image_urls"].is_array())
      for (const auto& url : result["image_urls"])
        if (url.is_string()) out.image_urls.push_back(url.get<std::string>());
  }
  return out;
}

AppError cloud_job_failure(const JobStatus& status) {
  static constexpr std::array kPassedOn = {code::QUOTA,           code::PARAM,
                                           code::RATE_LIMIT,      code::CONTENT_BLOCKED,
                                           code::INSUFFICIENT_CREDITS, code::PROVIDER_UNCONFIGURED};
  // PROVIDER stands unless the job's code equals a listed one; the view then takes the list's
  // constant, not the status text.
  std::string_view code = code::PROVIDER;
  if (status.error_code)
    if (auto it = std::find(kPassedOn.begin(), kPassedOn.end(), *status.error_code); it != kPassedOn.end())
      code = *it;
  return app_err(code, status.error_msg.value_or(""));
}

std::chrono::milliseconds PollBackoff::next() {
  // Successive calls give 5000, 7500, 11250, 16875, 25312 and then 30000 ms, since 25.3125 * 1.5
  // passes the cap; the cut to whole milliseconds never enters seconds_.
  auto wait = std::chrono::milliseconds(static_cast<int64_t>(seconds_ * 1000.0));
  seconds_ = std::min(seconds_ * 1.5, 30.0);
  return wait;
}

}  // namespace vistora
