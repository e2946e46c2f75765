/*
 * Starts external programs from an argument vector, either waiting for their exit code, detaching
 * them, or first passing them through platform::trust. Each entry point builds its start options
 * with optionsOf and its program path with resolvedArgv, then hands both to platform::process. The
 * waiting paths share runAndWait, which sets the last error to 0 after a start and to the
 * errno-derived code after a failed one. runTrusted adds a PATH lookup and the trust check in
 * front of that shared path.
 */
#include "common/program_start.h"

#include <cerrno>

#include "common/last_error.h"
#include "platform/path/path.h"
#include "platform/process/process.h"
#include "platform/trust/trust.h"

namespace common {
namespace {

// A showMode other than 0 leaves the child visible. An empty working folder leaves workingFolder
// at its default.
platform::process::StartOptions optionsOf(int showMode, std::string_view workingFolder) {
  platform::process::StartOptions o;
  o.hidden = showMode == 0;
  if (!workingFolder.empty()) o.workingFolder = platform::path::resolve(workingFolder);
  return o;
}

// A program given with a folder is found on disk case-insensitively; a bare name is searched on PATH.
std::vector<std::string> resolvedArgv(const std::vector<std::string>& argv) {
  std::vector<std::string> out = argv;
  if (!out.empty()) {
    std::string program = platform::path::toSlashes(out[0]);
    // Only a name that holds a slash after toSlashes is resolved on disk. A bare name such as "sh"
    // stays as it is.
    if (program.find('/') != std::string::npos) program = platform::path::resolve(program);
    out[0] = program;
  }
  return out;
}

int runAndWait(const std::vector<std::string>& argv, const platform::process::StartOptions& options) {
  platform::process::Child child = platform::process::Child::start(argv, options);
  if (!child.started()) {
    // Nothing ran, so the caller gets -1 instead of an exit code, and the errno of the failed
    // start becomes the last error.
    setLastError(lastErrorFromErrno(child.error()));
    return -1;
  }
  // The last error is cleared before the wait, so a caller reading it after a normal run does not
  // see an older failure.
  setLastError(0);
  return child.wait();
}

}  // namespace

int HB_RUNGSW32(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder) {
  return runAndWait(resolvedArgv(argv), optionsOf(showMode, workingFolder));
}

TrustedRun runTrusted(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder,
                      std::string_view fileRemedy) {
  TrustedRun run;
  std::vector<std::string> resolved = resolvedArgv(argv);
  // An empty vector returns exitCode -1 with an empty program and refusal, and sets no last error.
  if (resolved.empty()) return run;
  // A bare name is the one found on PATH, checked like any other.
  if (resolved[0].find('/') == std::string::npos) {
    // When PATH has no such program, the bare name is kept and the trust check below decides on
    // it.
    resolved[0] = platform::process::findOnPath(resolved[0]).value_or(resolved[0]);
  }
  run.program = resolved[0];
  const platform::trust::Checked checked = platform::trust::checkProgram(run.program, fileRemedy);
  if (!checked.trusted()) {
    run.refusal = checked.refusal;
    // A missing program gives ENOENT and any other refusal gives EACCES, both mapped like a failed
    // start.
    setLastError(lastErrorFromErrno(checked.missing ? ENOENT : EACCES));
    return run;
  }
  // The path that the check approved is the one started, not the name it was given.
  resolved[0] = checked.path;
  run.exitCode = runAndWait(resolved, optionsOf(showMode, workingFolder));
  return run;
}

int runAdministratorCommand(std::string_view commandLine, int showMode, std::string_view workingFolder) {
  return runAndWait({"/bin/sh", "-c", std::string(commandLine)}, optionsOf(showMode, workingFolder));
}

bool HB_RUNASYNC32(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder) {
  platform::process::Child child =
      platform::process::Child::start(resolvedArgv(argv), optionsOf(showMode, workingFolder));
  if (!child.started()) {
    setLastError(lastErrorFromErrno(child.error()));
    return false;
  }
  setLastError(0);
  // The child is detached, so it is not waited for and runs on after this returns.
  child.detach();
  return true;
}

bool RUNEXTERNAL(const std::vector<std::string>& argv) {
  // An empty vector or an empty program name fails without any attempt to start.
  if (argv.empty() || argv.front().empty()) return false;
  return platform::process::run(argv) == 0;
}

}  // namespace common
