#pragma once
// What the generation job reads from the cloud's replies about one job, and the
// growing wait between two status requests.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace vistora {

struct JobStatus {
  std::string status;  // only "succeeded", "failed" and "canceled" end the job
  std::optional<std::string> video_url;
  std::vector<std::string> image_urls;
  std::optional<std::string> error_code;
  std::optional<std::string> error_msg;

  bool succeeded() const { return status == "succeeded"; }
  bool failed() const { return status == "failed" || status == "canceled"; }
};

// Reads a reply (of the submission or of a status request); a missing or
// ill-typed member counts as absent, so this never fails.
JobStatus job_status_from_reply(const Json& reply);

// The task's failure for a job the cloud reports failed or canceled: the job's
// code when it is one the interface explains to the user, else E_PROVIDER; its
// message, or the empty text.
AppError cloud_job_failure(const JobStatus& status);

// Waits of 5 s growing by half each time, at most 30 s.
class PollBackoff {
 public:
  // The next wait, in whole milliseconds (25.3125 s is 25312 ms).
  std::chrono::milliseconds next();

 private:
  double seconds_ = 5.0;
};

}  // namespace vistora
