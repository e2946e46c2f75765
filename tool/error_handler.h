// The tool's run-time error handler. A run-time error carries its generic code, description, file or
// operation, sub-code and call trace; the handler reports it in both logs. A division by zero yields 0
// and an open or append-lock failure that allows a default yields false (with the network-error flag
// set); every other error ends the process after its report.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <vector>

namespace tool {

inline constexpr int kGenZeroDiv = 5;
inline constexpr int kGenOpen = 21;
inline constexpr int kGenAppendLock = 40;

struct CallFrame {
  std::string function;
  int line = 0;
};

class RuntimeError : public std::exception {
 public:
  RuntimeError(int genCode, std::string description, std::string file = {}, std::string operation = {},
               int subCode = 0, bool canDefault = false,
               std::source_location where = std::source_location::current());

  const char* what() const noexcept override { return description.c_str(); }
  // Adds the caller's frame (outermost last).
  void addFrame(std::source_location where = std::source_location::current());

  int genCode;
  std::string description;
  std::string file;
  std::string operation;
  int subCode;
  bool canDefault;
  std::vector<CallFrame> trace;  // innermost first
};

// The bare function name of a source location ("tool::DBFOPEN" of "bool tool::DBFOPEN(...)" -> "DBFOPEN").
std::string functionNameOf(const std::source_location& where);

// The report, every line ended by CR LF.
std::string errorReport(const RuntimeError& error);

// Reports the error in the result log and the trace log. Answers true for the errors that let the job
// go on (the caller then yields 0 for a division by zero, false for an open or append-lock failure);
// for every other error the process ends here.
bool MYERROR(const RuntimeError& error);

// Installs the handler for errors that no code catches; runs before MAIN.
void ERRORSYS();

// Reports an exception that reached the top of the run and ends the process.
[[noreturn]] void endOnError(const std::exception_ptr& error,
                             std::source_location where = std::source_location::current());

// The network-error flag of the table operations of this run.
bool NETERR();
void setNetErr(bool value);

// a / b; a division by zero goes through the handler and yields 0.
double divide(double a, double b, std::source_location where = std::source_location::current());

}  // namespace tool
