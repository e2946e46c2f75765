#include "platform/host/host.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/process/process.h"

namespace platform::host {
namespace {

// Written by the signal handler, so they live outside any object; set once by installStopSignals.
std::atomic<bool>* gRunFlag = nullptr;
volatile std::sig_atomic_t gStopSignalled = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the run flag is set from a signal handler");

extern "C" void onStopSignal(int) {
  gStopSignalled = 1;
  if (gRunFlag != nullptr) gRunFlag->store(false);
}

}  // namespace

void installStopSignals(std::atomic<bool>* runFlag) {
  gRunFlag = runFlag;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool stopSignalled() { return gStopSignalled != 0; }

int requestStop() {
  const char* command = std::getenv("KORVAN_STOP_COMMAND");
  if (command != nullptr && *command != '\0') return process::runShell(command);
  return process::run({"systemctl", "stop", "--no-block", "korvan"});
}

std::string programFile() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform::host
