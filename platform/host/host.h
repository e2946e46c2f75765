// The service host: systemd runs `korvan` (deploy/korvan.service). SIGTERM and SIGINT are its stop:
// the handler only clears the run flag (async-signal-safe), and the service shuts down in its own
// order. The service asks its host to stop it ("net stop korvan" on its original platform) with
// requestStop().
#pragma once

#include <atomic>
#include <string>

namespace platform::host {

// From now on SIGTERM and SIGINT store false into runFlag (which must outlive the process's use of
// signals and be lock-free) and set stopSignalled(). SIGPIPE is ignored (network peers that close).
void installStopSignals(std::atomic<bool>* runFlag);
bool stopSignalled();

// Asks the host to stop the service: the command in the environment variable KORVAN_STOP_COMMAND
// (the administrator's, run through /bin/sh -c), else `systemctl stop --no-block korvan`. Waits for
// the command (not for the stop) and answers its exit code, -1 when it could not be started.
int requestStop();

// The absolute path of the running program file (/proc/self/exe); "" when unknown.
std::string programFile();

}  // namespace platform::host
