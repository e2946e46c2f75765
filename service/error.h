// The service's run-time error handler. Every thread installs it (ERRORSYS) before its body runs; an
// error raised in a thread is handled in that thread (MYERROR): reported to the trace log with the call
// trace, then answered with a default result, or the run flag is cleared, which shuts the service down.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "service/state.h"

namespace service {

// Generic error codes (the xBase numbering that the table engine also uses).
enum GenericCode : int {
  kGenArgument = 1,
  kGenZeroDivide = 5,
  kGenMemory = 11,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenRead = 23,
  kGenWrite = 24,
  kGenAppendLock = 40,
};

struct RuntimeError {
  int genCode = 0;
  std::string description;
  std::string fileName;
  std::string operation;
  int subCode = 0;
  bool canDefault = false;  // the failed operation may answer a default result
};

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

struct TraceEntry {
  std::string name;
  unsigned line = 0;
};

// The active callers of the calling thread, innermost first.
std::vector<TraceEntry> callTrace();

// The report, each line ended by CR LF.
std::string errorReport(const RuntimeError& error, const std::vector<TraceEntry>& trace);

// Installs MYERROR as the calling thread's handler, for the state and the thread's role.
void ERRORSYS(ServiceState& state, ThreadRole role);

// The answer of MYERROR when the failed operation goes on: its result is 0 (division by zero) or false
// (an open or append lock that allows a default; the network-error flag is then set).
enum class ErrorAnswer { kZero, kFalse };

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
