#include "platform/ghostscript/ghostscript.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/process/process.h"
#include "platform/trust/trust.h"

namespace platform::ghostscript {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

// Ghostscript reads "%d" and the like in an output name as a page-number template.
std::string outputArgument(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return "-sOutputFile=" + escaped;
}

// Ends a still-running Ghostscript however the caller's scope is left (a time-out, or the calling
// thread being killed while it waits).
struct KillOnExit {
  process::Child& child;
  bool ended = false;
  ~KillOnExit() {
    if (!ended && child.started()) ::kill(child.pid(), SIGKILL);
  }
};

}  // namespace

std::optional<std::string> findProgram(std::string_view dataFolder) {
  if (auto own = path::resolveExisting(path::join(dataFolder, "pdf/gs")); own && isExecutableFile(*own)) {
    return absolute(*own);
  }
  return process::findOnPath("gs");
}

Result convert(const Conversion& conversion) {
  Result result;
  const std::optional<std::string> program = findProgram(conversion.dataFolder);
  if (!program) return result;
  const trust::Checked checked = trust::checkProgram(*program);
  if (!checked.trusted()) {
    result.outcome = checked.missing ? Outcome::kNoProgram : Outcome::kRefused;
    result.program = *program;
    result.refusal = checked.refusal;
    return result;
  }

  // Absolute paths: a name beginning with '-' or '@' would otherwise be read as an option or an
  // argument file.
  const std::string input = absolute(path::resolve(conversion.input));
  const std::string target = absolute(path::resolve(conversion.output));
  // An older file of that name is no result of this run: it goes first, so that nobody counts it.
  file::removeFile(target);
  file::ReplacementFile output(target);
  if (!output.ok()) {
    result.outcome = Outcome::kNotStored;
    return result;
  }

  process::StartOptions options;
  if (auto pdfFolder = path::resolveExisting(path::join(conversion.dataFolder, "pdf"));
      pdfFolder && path::isFolder(*pdfFolder)) {
    options.workingFolder = *pdfFolder;
  }
  process::Child child =
      process::Child::start({checked.path, "-q", "-sDEVICE=" + conversion.device, "-dNOPAUSE", "-dSAFER",
                             "-sPAPERSIZE=a4", "-dBATCH", outputArgument(output.temporaryPath()), input},
                            options);
  if (!child.started()) {
    result.outcome = Outcome::kNotStarted;
    return result;
  }
  KillOnExit guard{child};
  if (!child.waitFor(conversion.timeout)) {
    ::kill(child.pid(), SIGKILL);
    child.wait();
    guard.ended = true;
    result.outcome = Outcome::kTimedOut;
    return result;
  }
  guard.ended = true;
  result.exitCode = child.exitCode();
  if (result.exitCode != 0) {
    result.outcome = Outcome::kFailed;
    return result;
  }
  struct stat st;
  if (::stat(output.temporaryPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    result.outcome = Outcome::kNoOutput;
    return result;
  }
  result.outcome = output.commit(conversion.durability) ? Outcome::kConverted : Outcome::kNotStored;
  return result;
}

}  // namespace platform::ghostscript
