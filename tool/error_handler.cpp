/*
 * Reports run-time errors to both logs and decides, from each error's outcome, whether the caller
 * goes on or the process ends with exit code 1. runtimeError starts an error's call trace at the
 * caller's source location. MYERROR writes the report and switches on common::outcomeOf.
 * endOnError and the terminate handler that ERRORSYS installs send exceptions through MYERROR and
 * then end the process. The network-error flag lives in workAreas() and is set for the kFalse
 * outcome.
 */
#include "tool/error_handler.h"

#include <cstdlib>

#include "tool/logs.h"
#include "tool/tables.h"

namespace tool {

namespace {

// std::_Exit ends the process at once, without atexit handlers or destructors of static objects.
[[noreturn]] void endProcess() { std::_Exit(1); }

// With an exception in flight, endOnError reports it and never returns; only a bare terminate
// reaches the "terminate" report below.
void onTerminate() {
  std::exception_ptr current = std::current_exception();
  if (current) endOnError(current);
  RuntimeError error = runtimeError(0, "ERROR", {}, "terminate");
  // The entry here would name onTerminate rather than the place where the error arose.
  error.trace.clear();
  MYERROR(error);
  endProcess();
}

}  // namespace

RuntimeError runtimeError(int genCode, std::string description, std::string fileName, std::string operation,
                          int subCode, bool canDefault, std::source_location where) {
  return {genCode,
          std::move(description),
          std::move(fileName),
          std::move(operation),
          subCode,
          canDefault,
          {common::traceEntryAt(where.function_name(), where.line())}};
}

bool MYERROR(const RuntimeError& error) {
  const std::string report = common::errorReport(error);
  LOGBUCH(report, common::LogLines::kKept);
  DEBBUCH(report, common::LogLines::kKept);
  // Only kEnd reaches endProcess, so MYERROR returns true whenever it returns at all.
  switch (common::outcomeOf(error)) {
    case common::ErrorOutcome::kZero: return true;
    case common::ErrorOutcome::kFalse: setNetworkError(true); return true;
    case common::ErrorOutcome::kEnd: break;
  }
  endProcess();
}

void ERRORSYS() { std::set_terminate(onTerminate); }

void endOnError(const std::exception_ptr& error, std::source_location where) {
  RuntimeError report = common::fromException(error);
  report.trace.push_back(common::traceEntryAt(where.function_name(), where.line()));
  MYERROR(report);
  endProcess();
}

bool networkError() { return workAreas().netErr(); }
void setNetworkError(bool value) { workAreas().setNetErr(value); }

double divide(double a, double b, std::source_location where) {
  // -0.0 compares equal to 0, so a negative zero divisor also goes through the handler.
  if (b != 0) return a / b;
  MYERROR(runtimeError(kGenZeroDivide, "Zero divisor", {}, "/", 1340, false, where));
  return 0;
}

}  // namespace tool
