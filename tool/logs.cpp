#include "tool/logs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file/file.h"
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

void logResultOnce(std::string_view text) {
  constexpr off_t kLatest = 64 << 10;
  const std::string entry = " " + common::visibleLogText(text) + "\r\n";
  const platform::file::Fd log =
      platform::file::openFile(platform::path::resolve(logFile("korvan.log")), O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (log.valid() && ::fstat(log.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = std::max<off_t>(0, st.st_size - kLatest);
    std::string latest(static_cast<size_t>(st.st_size - from), '\0');
    const ssize_t n = platform::file::preadFull(log.get(), latest.data(), latest.size(), from);
    latest.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // An entry is "dd.mm.yy hh:mm:ss <text>" on a line of its own.
    constexpr size_t kStamp = 17;
    for (size_t at = latest.find(entry); at != std::string::npos; at = latest.find(entry, at + 1)) {
      if (at >= kStamp && (at == kStamp ? from == 0 : latest[at - kStamp - 1] == '\n')) return;
    }
  }
  LOGBUCH(text);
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
