/*
 * Starts the timer and scanner threads, each a killable platform thread that runs its loop body
 * (TIMER or SCAN, which open a call frame and enter timerLoop or scanLoop) under runGuarded with
 * the thread's role. startCore raises state.liveCoreThreads before the thread exists. A
 * LiveCoreThread on the new thread lowers the count when the body ends, whether it returns or
 * throws; if constructing the thread fails, the count is lowered at once and the exception is
 * rethrown.
 */
#include "service/threads.h"

#include <chrono>

#include "service/error.h"
#include "service/log.h"
#include "service/scan.h"
#include "service/timer.h"

namespace service {
namespace {

// Counts a core thread as live from before its start until its body has ended, however it ends.
class LiveCoreThread {
 public:
  explicit LiveCoreThread(ServiceState& state) : state_(state) {}
  ~LiveCoreThread() { --state_.liveCoreThreads; }
  LiveCoreThread(const LiveCoreThread&) = delete;
  LiveCoreThread& operator=(const LiveCoreThread&) = delete;

 private:
  ServiceState& state_;
};

platform::thread::KillableThread startCore(ServiceState& state, const char* name, ThreadRole role,
                                           void (*body)(ServiceState&)) {
  // Raised first, so a body that ends at once cannot lower the count before it was raised.
  ++state.liveCoreThreads;
  try {
    return platform::thread::KillableThread(name, [&state, role, body] {
      LiveCoreThread live(state);
      runGuarded(state, role, [&state, body] { body(state); });
    });
  } catch (...) {
    --state.liveCoreThreads;
    throw;
  }
}

}  // namespace

void TIMER(ServiceState& state) {
  CallFrame frame("TIMER");
  timerLoop(state);
}

void SCAN(ServiceState& state) {
  CallFrame frame("SCAN");
  scanLoop(state);
}

void startTimerThread(ServiceState& state) { state.timer = startCore(state, "timer", ThreadRole::kTimer, &TIMER); }

void startScannerThread(ServiceState& state) {
  state.scanner = startCore(state, "scanner", ThreadRole::kScanner, &SCAN);
}

}  // namespace service
