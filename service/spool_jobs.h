// The spooler jobs that one print hands over, followed by the ids the spooler answered on the queues
// that really took them, until the spooler has done with them: a job the spooler aborts or cancels is
// a failed print, and a print that is ended from outside (the watchdog) cancels the jobs it handed
// over that have not ended yet, so that no part of a job file reaches the printer on its own. Every
// request to the spooler carries a time-out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/print_queue.h"
#include "platform/print/spooler_connection.h"
#include "service/state.h"

namespace service {

enum class SpoolEnd {
  kPrinted,     // the spooler finished the job
  kHandedOver,  // the spooler holds it whole (still waiting or printing at the end of the wait)
  kFailed,      // not taken, or aborted or cancelled by the spooler
};

class SpoolJobs {
 public:
  // How long a request to the spooler may take, and how long a print waits for its job's end.
  static constexpr std::chrono::seconds kRequestTimeout{10};
  static constexpr std::chrono::seconds kJobWait{10};

  explicit SpoolJobs(const ServiceState& state);
  SpoolJobs(const SpoolJobs&) = delete;
  SpoolJobs& operator=(const SpoolJobs&) = delete;

  // Right after a document went to the spooler: whether the spooler took it and the job it became
  // (id 0: none to follow); then how that job ended.
  SpoolEnd follow(bool taken, const platform::print::JobResult& job);
  // The print is being ended from outside: cancels every job it handed over that has not ended (the
  // spooler first, the trace lines after, as a trace may meet the kill again).
  void cancelOpen();

 private:
  struct Job {
    std::string queue;
    int id = 0;
    bool ended = false;
  };
  // The kept connection, opened anew when the spooler closed it.
  platform::print::SpoolerConnection& spooler();

  const ServiceState& state_;
  std::vector<Job> jobs_;
  std::optional<platform::print::SpoolerConnection> spooler_;
};

}  // namespace service
