#include "tool/logs.h"

#include <cstdio>
#include <string>

#include "platform/path/path.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {
namespace {

// The logs keep the names the service gives them (korvan.log, korvan.deb), whichever program makes
// them first; an existing file of another letter case is the same log. So unlike the tool's other
// files their names are not upper-cased.
std::string logFile(std::string_view name) { return platform::path::join(toolPath(runSettings().CPATH), name); }

}  // namespace

void LOGBUCH(std::string_view text, common::LogLines lines) {
  common::LogTarget target;
  target.file = logFile("korvan.log");
  target.kind = common::LogKind::kResult;
  target.lines = lines;
  common::appendLogEntry(target, text);
}

void DEBBUCH(std::string_view text, common::LogLines lines) {
  common::LogTarget target;
  target.file = logFile("korvan.deb");
  target.kind = common::LogKind::kTrace;
  target.jobCode = runSettings().CTYP;
  target.lines = lines;
  common::appendLogEntry(target, text);
}

void refuseProgram(std::string_view file, std::string_view refusal) {
  // Standard error of a hidden run reaches no one: the result log says why as well.
  LOGBUCH("ERROR PROGRAMM " + std::string(file) + ": " + std::string(refusal));
  std::fprintf(stderr, "telmic: warning: %.*s is not used: %.*s.\n", static_cast<int>(file.size()), file.data(),
               static_cast<int>(refusal.size()), refusal.data());
  std::fflush(stderr);
}

}  // namespace tool
