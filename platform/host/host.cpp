/*
 * Lets a long-running service stop cleanly: SIGTERM and SIGINT clear a run flag and add to an
 * eventfd so a waiting loop wakes, and SIGPIPE is ignored. installStopSignals must get the RunFlag
 * before signals arrive. requestStop asks the service manager, or the command in
 * KORVAN_STOP_COMMAND, to stop this program, and does so only when the program was started that
 * way.
 */
#include "platform/host/host.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/process/process.h"

namespace platform::host {
namespace {

// Written by the signal handler, so they live outside any object; set once by installStopSignals.
std::atomic<bool>* gRunFlag = nullptr;
volatile std::sig_atomic_t gStopSignalled = 0;
volatile std::sig_atomic_t gWakeFd = -1;

static_assert(std::atomic<bool>::is_always_lock_free, "the run flag is set from a signal handler");

extern "C" void onStopSignal(int) {
  gStopSignalled = 1;
  if (gRunFlag != nullptr) gRunFlag->store(false);
  if (gWakeFd >= 0) {
    const int saved = errno;  // write() is async-signal-safe; errno is the interrupted code's
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWakeFd, &one, sizeof one);
    errno = saved;
  }
}

constexpr const char* kStopCommand = "KORVAN_STOP_COMMAND";

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

void wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

// With EFD_NONBLOCK the drain in operator= never blocks. If eventfd fails, wakeFd_ stays negative
// and only the flag is used.
RunFlag::RunFlag() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunFlag::~RunFlag() {
  if (wakeFd_ >= 0) {
    // Detaches the handler before closing, so a later signal never writes to a closed or reused
    // descriptor.
    if (gWakeFd == wakeFd_) gWakeFd = -1;
    ::close(wakeFd_);
  }
}

RunFlag& RunFlag::operator=(bool run) {
  flag_.store(run);
  if (wakeFd_ >= 0) {
    // Setting true reads the eventfd, which resets its counter to zero; setting false adds one, so
    // a poll on the descriptor returns.
    if (run) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    } else {
      wake(wakeFd_);
    }
  }
  return *this;
}

void installStopSignals(RunFlag* runFlag) {
  gWakeFd = runFlag->wakeFd_;
  installStopSignals(&runFlag->flag_);
}

void installStopSignals(std::atomic<bool>* runFlag) {
  gRunFlag = runFlag;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // System calls interrupted by these signals resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool stopSignalled() { return gStopSignalled != 0; }

bool startedByHost() {
  if (isSet(kStopCommand)) return true;
  // INVOCATION_ID is inherited by everything a unit starts (a terminal of a user's session too);
  // SYSTEMD_EXEC_PID names the one process the manager executed, which is the service itself.
  const char* executed = std::getenv("SYSTEMD_EXEC_PID");
  return isSet("INVOCATION_ID") && executed != nullptr && std::to_string(::getpid()) == executed;
}

std::optional<int> requestStop() {
  if (!startedByHost()) return std::nullopt;
  if (isSet(kStopCommand)) return process::runShell(std::getenv(kStopCommand));
  return process::run({"systemctl", "stop", "--no-block", "korvan"});
}

std::string programFile() {
  char buf[PATH_MAX];
  // readlink does not null-terminate, so the length comes from n; an n of zero or less gives an
  // empty string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform::host
