// The service host: systemd runs `korvan` (deploy/korvan.service). SIGTERM and SIGINT are its stop:
// the handler only clears the run flag (async-signal-safe), and the service shuts down in its own
// order. The service asks its host to stop it ("net stop korvan" on its original platform) with
// requestStop().
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace platform::host {

// The run flag of a program that runs until it is stopped. Clearing it also makes wakeFd() readable
// (an eventfd), so that a thread that waits for files or for its next due time sees the stop at once
// instead of at the end of its wait.
class RunFlag {
 public:
  RunFlag();
  ~RunFlag();
  RunFlag(const RunFlag&) = delete;
  RunFlag& operator=(const RunFlag&) = delete;

  operator bool() const { return flag_.load(); }
  bool load() const { return flag_.load(); }
  // false clears it and wakes the waiters; true sets it again (and quietens the wake-up).
  RunFlag& operator=(bool run);
  // Readable while the flag is cleared (-1 when no eventfd could be made: waiters then wait their time).
  int wakeFd() const { return wakeFd_; }

 private:
  friend void installStopSignals(RunFlag* runFlag);
  std::atomic<bool> flag_{true};
  int wakeFd_ = -1;
};

// From now on SIGTERM and SIGINT store false into runFlag (which must outlive the process's use of
// signals and be lock-free) and set stopSignalled(); with a RunFlag they also wake its waiters.
// SIGPIPE is ignored (network peers that close).
void installStopSignals(std::atomic<bool>* runFlag);
void installStopSignals(RunFlag* runFlag);
bool stopSignalled();

// Whether the host started this process as its service: systemd sets INVOCATION_ID for every process
// of a unit and SYSTEMD_EXEC_PID to the one it executed; a host without systemd (and a test) names its
// stop command in KORVAN_STOP_COMMAND. A program run by hand beside an installed service is neither.
bool startedByHost();

// Asks the host to stop the service, only when it started this process (startedByHost): the command
// in the environment variable KORVAN_STOP_COMMAND (the administrator's, run through /bin/sh -c), else
// `systemctl stop --no-block korvan`. Waits for the command (not for the stop) and answers its exit
// code, -1 when it could not be started; nothing when nothing was asked.
std::optional<int> requestStop();

// The absolute path of the running program file (/proc/self/exe); "" when unknown.
std::string programFile();

}  // namespace platform::host
