/*
 * Turns a RuntimeError into report text and an outcome, and builds RuntimeErrors from engine
 * errors and caught exceptions. The one-line and the multi-line forms share describe, so both show
 * the same description text.
 */
#include "common/runtime_error.h"

#include <new>

#include "platform/dbf/error.h"

namespace common {

// The engine reports in the same numbering.
static_assert(int{kGenArgument} == int{platform::dbf::kEgArg} && int{kGenOpen} == int{platform::dbf::kEgOpen} &&
              int{kGenAppendLock} == int{platform::dbf::kEgAppendLock});

// Cuts a compiler function signature down to the bare name. For "bool tool::DBFOPEN(const
// std::string&)", the text before '(' is "bool tool::DBFOPEN", after the last blank it is
// "tool::DBFOPEN", and after the last "::" it is "DBFOPEN". Each step is skipped when its mark is
// absent.
TraceEntry traceEntryAt(const char* functionName, unsigned line) {
  std::string name = functionName;
  const size_t paren = name.find('(');
  if (paren != std::string::npos) name.resize(paren);
  const size_t blank = name.rfind(' ');
  if (blank != std::string::npos) name.erase(0, blank + 1);
  const size_t scope = name.rfind("::");
  if (scope != std::string::npos) name.erase(0, scope + 2);
  return {name, line};
}

namespace {

// The description (or "ERROR"), with the file name or else the operation when there is one.
std::string describe(const RuntimeError& error) {
  std::string text = error.description.empty() ? std::string("ERROR") : error.description;
  if (!error.fileName.empty()) {
    text += ": " + error.fileName;
  } else if (!error.operation.empty()) {
    text += ": " + error.operation;
  }
  return text;
}

}  // namespace

std::string errorLine(const RuntimeError& error) {
  return "Gencode: " + std::to_string(error.genCode) + " Desc: " + describe(error) +
         " Sub-system: " + std::to_string(error.subCode);
}

std::string errorReport(const RuntimeError& error) {
  std::string out = "Runtime error\r\n\r\n";
  out += "Gencode: " + std::to_string(error.genCode) + "\r\n";
  out += "Desc: " + describe(error) + "\r\n";
  out += "Sub-system: " + std::to_string(error.subCode) + "\r\n";
  out += "\r\nCall trace:\r\n\r\n";
  // Entries are written in the order stored, innermost first, each as name(line).
  for (const TraceEntry& entry : error.trace) out += entry.name + "(" + std::to_string(entry.line) + ")\r\n";
  return out;
}

ErrorOutcome outcomeOf(const RuntimeError& error) {
  // A division by zero yields 0 whatever canDefault says.
  if (error.genCode == kGenZeroDivide) return ErrorOutcome::kZero;
  if ((error.genCode == kGenOpen || error.genCode == kGenAppendLock) && error.canDefault) return ErrorOutcome::kFalse;
  return ErrorOutcome::kEnd;
}

RuntimeError fromDbfError(const platform::dbf::DbfError& error, bool canDefault) {
  // The genCode is copied unchanged, which the static_assert above makes valid for the codes named
  // there. The operation and the trace stay empty.
  return {error.genCode(), error.description(), error.file(), "", error.subCode(), canDefault};
}

RuntimeError fromException(const std::exception_ptr& error) {
  // Rethrowing is the only way to learn the type behind an exception_ptr. std::bad_alloc is caught
  // before std::exception because it derives from it. Every result has canDefault false.
  try {
    std::rethrow_exception(error);
  } catch (const platform::dbf::DbfError& e) {
    return fromDbfError(e, false);
  } catch (const std::bad_alloc&) {
    return {kGenMemory, "not enough memory"};
  } catch (const std::exception& e) {
    return {kGenArgument, e.what()};
  } catch (...) {
    return {kGenArgument, "ERROR"};
  }
}

}  // namespace common
