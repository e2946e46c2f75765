// The run-time error core that both programs' error handlers use: the generic codes, the error record
// with its call trace, the report, the answer an error gets, and the bridge from the table engine's
// DbfError and from other exceptions.
//
// How failures travel: the table engine throws DbfError; every other layer answers with bool,
// std::optional or an enum and throws nothing of its own; only the two error handlers (the service's
// ERRORSYS/MYERROR in service/error.h, the tool's in tool/error_handler.h) turn a failure into a
// RuntimeError, report it and decide what follows.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace platform::dbf {
class DbfError;
}

namespace common {

// Generic error codes: the xBase numbering, which the table engine's codes follow too.
enum GenCode : int {
  kGenArgument = 1,
  kGenZeroDivide = 5,
  kGenMemory = 11,
  kGenOpen = 21,
  kGenAppendLock = 40,
};

// One caller in a call trace: its name and the source line it was at.
struct TraceEntry {
  std::string name;
  unsigned line = 0;
  bool operator==(const TraceEntry&) const = default;
};

// The caller at a source location, named as a report shows it: "DBFOPEN" of "bool tool::DBFOPEN(...)".
// Takes the parts of a std::source_location, so that this library also builds where the compiler lacks
// it (clang 14 for the fuzz harnesses).
TraceEntry traceEntryAt(const char* functionName, unsigned line);

struct RuntimeError {
  int genCode = 0;
  std::string description = {};
  std::string fileName = {};
  std::string operation = {};
  int subCode = 0;
  bool canDefault = false;             // the failed operation may answer a default result
  std::vector<TraceEntry> trace = {};  // innermost first
};

// The report, every line ended by CR LF.
std::string errorReport(const RuntimeError& error);
// Its facts in one line, for a short notice: "Gencode: 21 Desc: Open error: buch2026.dbf Sub-system: 1001".
std::string errorLine(const RuntimeError& error);

// What follows an error's report: a division by zero yields 0; an open or append-lock failure that
// allows a default sets the network-error flag and yields false; any other error ends the tool's
// process or stops the service.
enum class ErrorOutcome { kZero, kFalse, kEnd };
ErrorOutcome outcomeOf(const RuntimeError& error);

// The table engine's error as a run-time error (its codes are the generic ones).
RuntimeError fromDbfError(const platform::dbf::DbfError& error, bool canDefault);
// An exception that left a body: a DbfError as above, running out of memory, any other exception.
RuntimeError fromException(const std::exception_ptr& error);

}  // namespace common
