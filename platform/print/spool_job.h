// Requests about the jobs the spooler holds: a job's state, the jobs of a queue, cancelling a job.
// Each runs on a connection the caller opened, so it ends within that connection's time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/print/spooler_connection.h"

namespace platform::print {

enum class SpoolJobState {
  kNoAnswer,  // the spooler did not answer with the job's state
  kGone,      // the spooler no longer knows the job (it ended and went: a spooler that keeps no history)
  kPending,
  kHeld,
  kProcessing,
  kStopped,
  kCanceled,
  kAborted,
  kCompleted,
};

// Whether the spooler has done with a job in that state (cancelled, aborted or completed).
bool jobEnded(SpoolJobState state);

struct SpoolJobEntry {
  int id = 0;
  std::string title;  // job-name, UTF-8
};

enum class CancelResult {
  kCancelled,
  kRefused,   // the spooler answered no (an unknown or finished job, no right to cancel it)
  kNoAnswer,  // no connection, or no answer within the time-out
};

// The state of job id.
SpoolJobState jobState(SpoolerConnection& spooler, int id);

// The jobs this user sent to the queue ("queue", no instance), finished ones included, newest
// first; nothing when the spooler did not answer or does not know the queue.
std::optional<std::vector<SpoolJobEntry>> queueJobs(SpoolerConnection& spooler, const std::string& queue);

// Cancels job id of the queue.
CancelResult cancelJob(SpoolerConnection& spooler, const std::string& queue, int id);

}  // namespace platform::print
