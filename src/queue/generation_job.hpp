#pragma once
// The job the queue runs for one generation task while it holds a slot: submit
// the request to the cloud (unless the cloud already has the job), poll it with
// growing waits, store what it made as takes and mark the task succeeded.
#include <memory>
#include <string>

#include "core/error.hpp"
#include "platform/token_store.hpp"
#include "queue/task_queue.hpp"

namespace vistora {

// Runs the job for `task_id`, one stretch at a time: the waits between status
// requests are steps the queue times without a thread. Ends quietly when the
// task is not (or no longer) active: a cancel is final, and every write here
// applies only to an active task. A failure is returned for the queue to
// record; the cloud job id stays stored while the job may still deliver
// (a retry then asks it again instead of paying twice) and is forgotten when it
// never can (it failed, its result is gone, its shot was deleted), so the next
// retry submits afresh. A cloud that gives no answer for 30 minutes fails the
// task with E_NETWORK, its job id kept. The take, the shot's selected take and
// the status 'succeeded' are written in one transaction.
JobStep task_queue_process(TaskQueue& q, const std::shared_ptr<TokenStore>& tokens, const std::string& task_id);

}  // namespace vistora
