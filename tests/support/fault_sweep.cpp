/*
 * Drives FaultInjection through every call kind and occurrence, counting runs where the injected
 * EIO actually fired and passing each to check.
 */
#include "tests/support/fault_sweep.h"

#include <cerrno>

namespace tests::support {

using platform::file::Call;
using platform::file::FaultInjection;

std::string FaultRun::describe() const {
  return std::string(platform::file::callName(call)) + " #" + std::to_string(nth) + " failing";
}

int sweepFileFaults(const std::string& pathPart, const std::function<void()>& prepare,
                    const std::function<bool()>& write, const std::function<void(const FaultRun&)>& check) {
  int fired = 0;
  for (Call call : {Call::kOpen, Call::kRead, Call::kFstat, Call::kWrite, Call::kFsync, Call::kRename}) {
    for (int nth = 1; nth < 1000; ++nth) {
      prepare();
      FaultRun run{call, nth, false};
      bool made;
      {
        FaultInjection fault({.call = call, .nth = nth, .error = EIO, .pathPart = pathPart});
        run.reported = !write();
        // fired() is read before fault goes out of scope.
        made = fault.fired();
      }
      // No nth-th call of this kind means no later one either, so the sweep moves on to the next
      // call kind.
      if (!made) break;
      ++fired;
      check(run);
    }
  }
  return fired;
}

}  // namespace tests::support
