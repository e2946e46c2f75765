// The tool's run-time error handler, on the runtime-error core (common/runtime_error.h). An error's
// report goes to both logs. A division by zero yields 0 and an open or append-lock failure that allows
// a default yields false (with the network-error flag set); every other error ends the process after
// its report.
#pragma once

#include <exception>
#include <source_location>
#include <string>

#include "common/runtime_error.h"

namespace tool {

using common::RuntimeError;
using enum common::GenCode;

// A run-time error raised here: its call trace starts with the function at `where`.
RuntimeError runtimeError(int genCode, std::string description, std::string fileName = {}, std::string operation = {},
                          int subCode = 0, bool canDefault = false,
                          std::source_location where = std::source_location::current());

// Reports the error in the result log and the trace log. Answers true for the errors that let the job
// go on (the caller then yields 0 for a division by zero, false for an open or append-lock failure);
// for every other error the process ends here.
bool MYERROR(const RuntimeError& error);

// Installs the handler for errors that no code catches; runs before MAIN.
void ERRORSYS();

// Reports an exception that reached the top of the run and ends the process.
[[noreturn]] void endOnError(const std::exception_ptr& error,
                             std::source_location where = std::source_location::current());

// The table engine's network-error flag of this run.
bool networkError();
void setNetworkError(bool value);

// a / b; a division by zero goes through the handler and yields 0.
double divide(double a, double b, std::source_location where = std::source_location::current());

}  // namespace tool
