#include "service/spool_jobs.h"

#include <algorithm>

#include "base/codepage.h"
#include "platform/print/spool_job.h"
#include "platform/thread/thread.h"
#include "service/log.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using platform::print::SpoolJobState;

std::string jobName(const std::string& queue, int id) { return base::utf8ToCp850(queue) + "-" + std::to_string(id); }

}  // namespace

SpoolJobs::SpoolJobs(const ServiceState& state) : state_(state) {}

platform::print::SpoolerConnection& SpoolJobs::spooler() {
  // Every wait on it ends after the time-out: a spooler that hangs never holds the print thread
  // beyond it.
  if (!spooler_) {
    spooler_.emplace(kRequestTimeout);
  } else if (!spooler_->usable()) {
    spooler_->reconnect();
  }
  return *spooler_;
}

SpoolEnd SpoolJobs::follow(bool taken, const platform::print::JobResult& taker) {
  if (!taken) {
    return SpoolEnd::kFailed;
  }
  if (taker.id <= 0) {
    return SpoolEnd::kHandedOver;  // taken, and nothing to follow
  }
  jobs_.push_back({taker.queue, taker.id, false});
  const Job job = jobs_.back();
  DEBBUCH(state_, "DRUCK JOB " + jobName(job.queue, job.id));
  // A document of a few pages is printed within tens of milliseconds: its state is asked for often
  // at first, so that the print ends soon after the job, and seldom once it takes longer.
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kJobWait;
  auto pause = 1ms;
  while (true) {
    const SpoolJobState state = platform::print::jobState(spooler(), job.id);
    if (state == SpoolJobState::kGone) {
      // Ended and gone: a spooler that keeps no job history.
      jobs_.back().ended = true;
      return SpoolEnd::kPrinted;
    }
    if (platform::print::jobEnded(state)) {
      jobs_.back().ended = true;
      if (state == SpoolJobState::kCompleted) {
        return SpoolEnd::kPrinted;
      }
      DEBBUCH(state_, "DRUCK JOB " + jobName(job.queue, job.id) +
                          (state == SpoolJobState::kAborted ? " ABGEBROCHEN" : " STORNIERT"));
      return SpoolEnd::kFailed;
    }
    if (std::chrono::steady_clock::now() >= end) {
      return SpoolEnd::kHandedOver;
    }
    platform::thread::sleepFor(pause);  // a wait point: the watchdog ends the print here
    if (std::chrono::steady_clock::now() - start > 250ms) {
      pause = std::min<std::chrono::milliseconds>(pause * 2, 200ms);
    }
  }
}

void SpoolJobs::cancelOpen() {
  std::vector<std::string> traces;
  for (Job& job : jobs_) {
    if (job.ended) {
      continue;
    }
    job.ended = true;
    const bool cancelled =
        platform::print::cancelJob(spooler(), job.queue, job.id) == platform::print::CancelResult::kCancelled;
    traces.push_back("DRUCK CANCEL " + jobName(job.queue, job.id) + (cancelled ? "" : " ERROR"));
  }
  for (const std::string& line : traces) {
    DEBBUCH(state_, line);
  }
}

}  // namespace service
