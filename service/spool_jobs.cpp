#include "service/spool_jobs.h"

#include <algorithm>

#include "common/codepage.h"
#include "platform/print/spool_job.h"
#include "platform/thread/thread.h"
#include "service/log.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using platform::print::SpoolerConnection;
using platform::print::SpoolJobState;

std::string queueOf(const std::string& printer) { return printer.substr(0, printer.find('/')); }

// Each request on a connection of its own, whose every wait ends after the time-out: a spooler that
// hangs never holds the print thread beyond it.
SpoolerConnection connection() { return SpoolerConnection(SpoolJobs::kRequestTimeout); }

}  // namespace

SpoolJobs::SpoolJobs(const ServiceState& state) : state_(state) {}

int SpoolJobs::newestJob(const std::string& queue, const std::string& title, int after) const {
  SpoolerConnection spooler = connection();
  int newest = 0;
  for (const auto& job :
       platform::print::queueJobs(spooler, queue).value_or(std::vector<platform::print::SpoolJobEntry>{})) {
    if (job.id > after && job.id > newest && (title.empty() || title == job.title)) {
      newest = job.id;
    }
  }
  return newest;
}

void SpoolJobs::expect(const std::string& queue, const std::string& title) {
  queue_ = queueOf(queue);
  title_ = common::cp850ToUtf8(title);
  newest_ = newestJob(queue_, "", 0);
  expecting_ = true;
}

SpoolEnd SpoolJobs::follow(bool taken) {
  expecting_ = false;
  if (!taken) {
    return SpoolEnd::kFailed;
  }
  // The job the document became: the newest of ours on the queue with its title.
  Job job{queue_, newestJob(queue_, title_, newest_), false};
  if (job.id == 0) {
    return SpoolEnd::kHandedOver;  // taken, and no longer listed
  }
  jobs_.push_back(job);
  DEBBUCH(state_, "DRUCK JOB " + job.queue + "-" + std::to_string(job.id));
  const auto end = std::chrono::steady_clock::now() + kJobWait;
  auto pause = 20ms;
  while (true) {
    SpoolerConnection spooler = connection();
    const SpoolJobState state = platform::print::jobState(spooler, job.id);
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
      DEBBUCH(state_, "DRUCK JOB " + job.queue + "-" + std::to_string(job.id) +
                          (state == SpoolJobState::kAborted ? " ABGEBROCHEN" : " STORNIERT"));
      return SpoolEnd::kFailed;
    }
    if (std::chrono::steady_clock::now() >= end) {
      return SpoolEnd::kHandedOver;
    }
    platform::thread::sleepFor(pause);  // a wait point: the watchdog ends the print here
    pause = std::min<std::chrono::milliseconds>(pause * 2, 200ms);
  }
}

void SpoolJobs::cancelOpen() {
  if (expecting_) {
    // Ended while the document went over: the job it may have become.
    expecting_ = false;
    if (const int id = newestJob(queue_, title_, newest_); id != 0) {
      jobs_.push_back({queue_, id, false});
    }
  }
  std::vector<std::string> traces;
  for (Job& job : jobs_) {
    if (job.ended) {
      continue;
    }
    job.ended = true;
    SpoolerConnection spooler = connection();
    const bool cancelled =
        platform::print::cancelJob(spooler, job.queue, job.id) == platform::print::CancelResult::kCancelled;
    traces.push_back("DRUCK CANCEL " + job.queue + "-" + std::to_string(job.id) + (cancelled ? "" : " ERROR"));
  }
  for (const std::string& line : traces) {
    DEBBUCH(state_, line);
  }
}

}  // namespace service
