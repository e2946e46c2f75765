// The spooler jobs that one print hands over, followed until the spooler has done with them: a job
// the spooler aborts or cancels is a failed print, and a print that is ended from outside (the
// watchdog) cancels the jobs it handed over that have not ended yet, so that no part of a job file
// reaches the printer on its own. Every request to the spooler carries a time-out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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

  // Right before a document goes to the spooler: its queue and title (code page 850).
  void expect(const std::string& queue, const std::string& title);
  // Right after: whether the spooler took it, then how its job ended.
  SpoolEnd follow(bool taken);
  // The print is being ended from outside: cancels every job it handed over that has not ended (the
  // spooler first, the trace lines after, as a trace may meet the kill again).
  void cancelOpen();

 private:
  struct Job {
    std::string queue;
    int id = 0;
    bool ended = false;
  };
  int newestJob(const std::string& queue, const std::string& title, int after) const;

  const ServiceState& state_;
  std::vector<Job> jobs_;
  std::string queue_;
  std::string title_;
  int newest_ = 0;
  bool expecting_ = false;
};

}  // namespace service
