// The service's run-time error handler. Every thread installs it (ERRORSYS) before its body runs; an
// error raised in a thread is handled in that thread (MYERROR): reported to the trace log with the call
// trace, then answered with a default result, or the run flag is cleared, which shuts the service down.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime_error.h"
#include "service/state.h"

namespace service {

// The record, the codes and the report are the runtime-error core's (common/runtime_error.h).
using common::RuntimeError;
using common::TraceEntry;
using enum common::GenCode;

enum class ThreadRole { kMain, kTimer, kScanner, kPrint, kRunner };

// Thrown by MYERROR once the run flag is cleared: it leaves the failed operation and unwinds to the top
// of the thread, where runGuarded() ends the thread body.
struct ServiceAbort {};

// One caller in the call trace: a function names itself for the length of its scope.
class CallFrame {
 public:
  explicit CallFrame(std::string_view name, std::source_location where = std::source_location::current());
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
};

// The active callers of the calling thread, innermost first.
std::vector<TraceEntry> callTrace();

// Installs MYERROR as the calling thread's handler, for the state and the thread's role.
void ERRORSYS(ServiceState& state, ThreadRole role);

// The answer of MYERROR when the failed operation goes on: its result is 0 (division by zero) or false
// (an open or append lock that allows a default; the network-error flag is then set); never kEnd.
using ErrorAnswer = common::ErrorOutcome;

// Handles an error in the calling thread. The report goes to the trace log; the same report again is
// only counted, and the count traced once an hour or when another error comes. Any error that has no
// default result clears the run flag, writes its reason in one line to standard error as well, and
// throws ServiceAbort; during start-up (neither the scanner nor the timer runs) it traces "ERROR START"
// and ends the process at once with kExitRunTimeError.
ErrorAnswer MYERROR(const RuntimeError& error, std::source_location where = std::source_location::current());

// The exit status of a service that a run-time error ended (also during start-up, "ERROR START"):
// not 0, so that the service host starts it again and tells the administrator.
inline constexpr int kExitRunTimeError = 1;

// The reason of an end after a run-time error, in one line; empty while none ended the service.
std::string endReason(ServiceState& state);

// Traces the count of an error that came again since its report was traced (at the end of the run).
void traceRepeatedErrors(ServiceState& state);

// Runs a thread body under the handler: installs it, hands an exception that leaves the body to
// MYERROR, and ends quietly on ServiceAbort. A kill of the thread passes through.
void runGuarded(ServiceState& state, ThreadRole role, const std::function<void()>& body);

}  // namespace service
