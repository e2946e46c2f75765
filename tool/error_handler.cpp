#include "tool/error_handler.h"

#include <cstdlib>
#include <new>

#include "platform/dbf/error.h"
#include "tool/logs.h"
#include "tool/tables.h"

namespace tool {

namespace {

[[noreturn]] void endProcess() { std::_Exit(1); }

void onTerminate() {
  std::exception_ptr current = std::current_exception();
  if (current) endOnError(current);
  RuntimeError error(0, "ERROR", {}, "terminate");
  error.trace.clear();
  MYERROR(error);
  endProcess();
}

}  // namespace

RuntimeError::RuntimeError(int genCode, std::string description, std::string file, std::string operation,
                           int subCode, bool canDefault, std::source_location where)
    : genCode(genCode), description(std::move(description)), file(std::move(file)),
      operation(std::move(operation)), subCode(subCode), canDefault(canDefault) {
  addFrame(where);
}

void RuntimeError::addFrame(std::source_location where) {
  trace.push_back(CallFrame{functionNameOf(where), static_cast<int>(where.line())});
}

std::string functionNameOf(const std::source_location& where) {
  std::string name = where.function_name();
  size_t paren = name.find('(');
  if (paren != std::string::npos) name.resize(paren);
  size_t blank = name.rfind(' ');
  if (blank != std::string::npos) name.erase(0, blank + 1);
  size_t scope = name.rfind("::");
  if (scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

std::string errorReport(const RuntimeError& error) {
  std::string desc = error.description.empty() ? std::string("ERROR") : error.description;
  if (!error.file.empty()) {
    desc += ": " + error.file;
  } else if (!error.operation.empty()) {
    desc += ": " + error.operation;
  }
  std::string r = "Runtime error\r\n\r\n";
  r += "Gencode: " + std::to_string(error.genCode) + "\r\n";
  r += "Desc: " + desc + "\r\n";
  r += "Sub-system: " + std::to_string(error.subCode) + "\r\n\r\n";
  r += "Call trace:\r\n\r\n";
  for (const CallFrame& f : error.trace) r += f.function + "(" + std::to_string(f.line) + ")\r\n";
  return r;
}

bool MYERROR(const RuntimeError& error) {
  const std::string report = errorReport(error);
  LOGBUCH(report);
  DEBBUCH(report);
  if (error.genCode == kGenZeroDiv) return true;
  if ((error.genCode == kGenOpen || error.genCode == kGenAppendLock) && error.canDefault) {
    setNetErr(true);
    return true;
  }
  endProcess();
}

void ERRORSYS() { std::set_terminate(onTerminate); }

void endOnError(const std::exception_ptr& error, std::source_location where) {
  try {
    std::rethrow_exception(error);
  } catch (RuntimeError& e) {
    e.addFrame(where);
    e.canDefault = false;
    MYERROR(e);
  } catch (const platform::dbf::DbfError& e) {
    RuntimeError r(e.genCode(), e.description(), e.file(), {}, e.subCode(), false, where);
    MYERROR(r);
  } catch (const std::bad_alloc&) {
    RuntimeError r(0, "Memory low", {}, {}, 0, false, where);
    MYERROR(r);
  } catch (const std::exception& e) {
    RuntimeError r(0, e.what(), {}, {}, 0, false, where);
    MYERROR(r);
  } catch (...) {
    RuntimeError r(0, "ERROR", {}, {}, 0, false, where);
    MYERROR(r);
  }
  endProcess();
}

bool NETERR() { return workAreas().netErr(); }
void setNetErr(bool value) { workAreas().setNetErr(value); }

double divide(double a, double b, std::source_location where) {
  if (b != 0) return a / b;
  RuntimeError error(kGenZeroDiv, "Zero divisor", {}, "/", 1340, false, where);
  MYERROR(error);
  return 0;
}

}  // namespace tool
