#include "service/startup.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/program_start.h"
#include "platform/host/host.h"
#include "platform/ini/ini.h"
#include "platform/lock/marker.h"
#include "platform/lock/named_lock.h"
#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/folder_check.h"
#include "service/ini_read.h"
#include "service/journal.h"
#include "service/log.h"
#include "service/settings.h"
#include "service/start_command.h"
#include "service/tables.h"
#include "service/threads.h"
#include "service/tool_folders.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// The single-instance markers this process holds, released with the process. The .run files stay on
// disk: a start by hand as another user (root trying the service) that deleted them at its end would
// leave the service's user unable to create them again where only the files are writable for it.
struct Markers {
  platform::lock::Marker programCopy;
  platform::lock::Marker programFolderRun;
  platform::lock::Marker dataFolderRun;
};

// The sentence of a refused start on standard error, for the host's status: what is wrong and the tag
// of its log line.
void tellRefusal(const ServiceState& state, std::string_view tag, const std::string& what) {
  std::fprintf(stderr, "%s: start refused: %s (%.*s).\n", state.baseName.c_str(), what.c_str(),
               static_cast<int>(tag.size()), tag.data());
  std::fflush(stderr);
}

// A refused start: its log line, and one sentence on standard error.
int refuse(const ServiceState& state, std::string_view logLine, std::string_view tag, const std::string& what,
           int status) {
  LOGBUCH(state, logLine);
  tellRefusal(state, tag, what);
  return status;
}

// [BACKUP] DATA or [SYSTEM] SCAN naming another folder than the tool's: a line for each in the result
// log, and one sentence naming all of them, before either folder is made.
int refuseToolFolders(const ServiceState& state, const std::vector<ToolFolderMismatch>& mismatches) {
  std::string what;
  for (const ToolFolderMismatch& m : mismatches) {
    LOGBUCH(state, "ERROR PATH " + m.folder + " (" + m.setting + ") statt " + m.toolFolder);
    what += m.setting + " is " + m.folder + ", not " + m.toolFolder + ", " + m.harm + "; ";
  }
  tellRefusal(state, "ERROR PATH",
              what + (mismatches.size() == 1 ? "set it to that folder" : "set each to the tool's folder"));
  return kExitToolFolders;
}

// What keeps a marker from being held, for the sentence of its refusal.
std::string markerTrouble(const platform::lock::Marker& marker, std::string_view what) {
  const std::string name = std::string(what) + " " + marker.path();
  if (marker.error() == EWOULDBLOCK) {
    return "another instance holds " + name;
  }
  return name + " cannot be opened: " + std::strerror(marker.error());
}

// An INI file that can be read: an existing regular file that opens for reading.
bool iniReadable(const std::string& file) {
  const auto path = platform::path::resolveExisting(file);
  if (!path) {
    return false;
  }
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  return platform::file::openFile(*path, O_RDONLY).valid();
}

// Asks the host to stop the service, when the host started this process: a build tried by hand
// beside an installed service leaves that service running, and says so.
void stopService(const ServiceState& state) {
  if (platform::host::requestStop().has_value()) return;
  std::fprintf(stderr, "%s: not started by the host: the host was not asked to stop the service.\n",
               state.baseName.c_str());
  std::fflush(stderr);
}

// A missing data-folder INI: logged in the folder known now; the host is asked to stop the service.
int dataError(const ServiceState& state, const std::string& iniFile) {
  const int status = refuse(state, "DATA ERROR " + iniFile, "DATA ERROR",
                            "the settings file " + iniFile + " is missing or cannot be read", kExitDataError);
  stopService(state);
  return status;
}

// The named locks' folder, for the data folder's group only (where this user may set it so); what
// is still wrong with it goes to the trace and to standard error.
void prepareLocks(const ServiceState& state, const std::string& dataFolder) {
  struct stat st {};
  if (::stat(dataFolder.c_str(), &st) != 0) {
    return;
  }
  const std::string trouble = platform::lock::prepareLockFolder(st.st_gid);
  if (!trouble.empty()) {
    DEBBUCH(state, "ERROR LOCK " + platform::lock::lockFolder());
    std::fprintf(stderr, "%s: warning: %s\n", state.baseName.c_str(), trouble.c_str());
    std::fflush(stderr);
  }
}

// A start-up command not run: a sentence on standard error now, and the result-log line answered
// here, which waits for the data folder (the program folder is not the service's to write).
std::string skipStartCommand(const ServiceState& state, const std::string& iniFile, const std::string& why) {
  std::fprintf(stderr, "%s: warning: the start-up command ([SYSTEM] CODE) of %s is not run: %s.\n",
               state.baseName.c_str(), iniFile.c_str(), why.c_str());
  std::fflush(stderr);
  return "ERROR CODE " + iniFile;
}

// [SYSTEM] CODE of the INI beside the program: run and waited for when its file is strictly its
// owner's; else skipped (skipStartCommand): the result-log line answered here, empty when none.
// dataSettings: the program folder is the data folder.
std::string runStartCommand(const ServiceState& state, bool dataSettings) {
  const std::string iniFile = state.programFile(".ini");
  const StartCommand start = readStartCommand(iniFile, dataSettings);
  if (start.command.empty()) {
    return {};
  }
  if (start.refusal.empty()) {
    common::runAdministratorCommand(start.command, 0, state.programFolder);
    return {};
  }
  return skipStartCommand(state, iniFile, start.refusal);
}

// [SYSTEM] CODE in the data folder's settings apart from the program folder is never run (its group
// writes that file); its administrator expects it to run, so it is refused with where it belongs.
void refuseDataStartCommand(const ServiceState& state) {
  if (GETINI(state, "SYSTEM", "CODE", "").empty()) {
    return;
  }
  LOGBUCH(state, skipStartCommand(state, state.dataFile(".ini"),
                                  std::string(kDataSettings) + "; " + std::string(kStartCommandPlace) + " (" +
                                      state.programFile(".ini") + ")"));
}

// A result-log line kept for the data folder's log, written once (to the log of the folder known now).
void writePending(const ServiceState& state, std::string& line) {
  if (!line.empty()) {
    LOGBUCH(state, line);
    line.clear();
  }
}

std::string normalFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path(platform::path::toSlashes(folder));
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  if (!error) {
    path = canonical;
  }
  return path.lexically_normal().string();
}

// Steps of the start-up up to the run; the markers it takes stay in markers. Answers kExitOrderly once
// the run flag is cleared, or the status of the refusal.
int startUp(ServiceState& state, Markers& markers) {
  CallFrame frame("MAIN");
  if (platform::path::isNetworkPath(state.programFolder)) {
    markers.programFolderRun = platform::lock::Marker::create(state.programFile(".run"));
    if (!markers.programFolderRun.held()) {
      return refuse(state, "RUN ERROR 3", "RUN ERROR 3", markerTrouble(markers.programFolderRun, "the marker"),
                    kExitDataMarker);
    }
  }

  // An empty or missing PATH beside the program makes the program folder the data folder.
  const std::string path = GETINI(state, "SYSTEM", "PATH", state.programFolder);
  std::string pendingLine = runStartCommand(state, sameFolder(path, state.programFolder));

  std::string iniFile = platform::path::join(path, state.baseName + ".ini");
  if (!iniReadable(iniFile)) {
    writePending(state, pendingLine);
    return dataError(state, iniFile);
  }
  state.dataFolder = path;
  writePending(state, pendingLine);
  INIREAD(state);
  iniFile = state.dataFile(".ini");
  if (!iniReadable(iniFile)) {
    return dataError(state, iniFile);
  }
  if (!sameFolder(state.dataFolder, state.programFolder)) {
    refuseDataStartCommand(state);
  }
  if (platform::ini::readSections(iniFile).empty()) {
    DEBBUCH(state, "ERROR INI " + iniFile + " ohne Abschnitte");
  }
  DEBBUCH(state, state.dataFolder);
  state.tableSearchPath = tableSearchPath(state);
  DEBBUCH(state, state.tableSearchPath);

  if (!isWithinFolder(state.programFolder, state.dataFolder)) {
    markers.programCopy =
        platform::lock::Marker::holdExisting(platform::path::join(state.dataFolder, state.programFileName));
    if (!markers.programCopy.held()) {
      return refuse(state, "RUN ERROR 1", "RUN ERROR 1", markerTrouble(markers.programCopy, "the program copy"),
                    kExitProgramCopy);
    }
    if (!markers.programFolderRun.held()) {
      markers.programFolderRun = platform::lock::Marker::create(state.programFile(".run"));
      if (!markers.programFolderRun.held()) {
        return refuse(state, "RUN ERROR 2", "RUN ERROR 2", markerTrouble(markers.programFolderRun, "the marker"),
                      kExitProgramMarker);
      }
    }
  }
  if (!platform::path::isNetworkPath(state.dataFolder)) {
    markers.dataFolderRun = platform::lock::Marker::create(state.dataFile(".run"));
    if (!markers.dataFolderRun.held()) {
      return refuse(state, "RUN ERROR 3", "RUN ERROR 3", markerTrouble(markers.dataFolderRun, "the marker"),
                    kExitDataMarker);
    }
  }

  const std::string folder = platform::path::resolve(state.dataFolder);
  if (::chdir(folder.c_str()) != 0) {
    DEBBUCH(state, "ERROR PATH " + folder);
  }
  prepareLocks(state, folder);
  if (const auto mismatches = toolFolderMismatches(state); !mismatches.empty()) {
    return refuseToolFolders(state, mismatches);
  }
  reportFolderTroubles(state, folderTroubles(state));

  const int starts = GETINI(state, "ERROR", "ZAHL", 0);
  if (starts > 20 && GETINI(state, "ERROR", "DATE", state.today()) == state.today()) {
    const std::string asked = platform::host::startedByHost() ? "; the host is asked to stop it" : "";
    const int status = refuse(state, "ERROR", "ERROR",
                              "it was started more than 20 times today ([ERROR] ZAHL " + std::to_string(starts) +
                                  " in " + state.dataFile(".ini") + ")" + asked,
                              kExitTooManyStarts);
    SETINI(state, "ERROR", "ZAHL", 0);
    stopService(state);
    return status;
  }
  LOGBUCH(state, "START " + std::string(kVersion));
  SETINI(state, "ERROR", "ZAHL", starts + 1);
  SETINI(state, "ERROR", "DATE", state.today());
  TESTDAT(state);
  startTimerThread(state);
  state.clock.sleepFor(1s);
  startScannerThread(state);
  state.clock.sleepFor(1s);
  // Only the stop wakes this thread: a cleared run flag ends the wait at once.
  const int stop[] = {state.runFlag.wakeFd()};
  while (state.runFlag) {
    state.clock.waitFor(60s, stop);
  }
  return kExitOrderly;
}

// Gives a core thread one second to end by itself, then kills it.
void endCoreThread(const ServiceState& state, platform::thread::KillableThread& thread, std::string_view killTrace) {
  if (thread.alive() && !thread.joinFor(1s)) {
    DEBBUCH(state, killTrace);
    thread.kill();
  }
}

}  // namespace

ProgramName programName(const std::string& programFile) {
  ProgramName name;
  name.folder = platform::path::folderOf(programFile);
  name.fileName = platform::path::fileNameOf(programFile);
  const auto dot = name.fileName.rfind('.');
  name.baseName = dot == std::string::npos || dot == 0 ? name.fileName : name.fileName.substr(0, dot);
  return name;
}

bool isWithinFolder(const std::string& folder, const std::string& dataFolder) {
  std::string inner = normalFolder(folder);
  std::string outer = normalFolder(dataFolder);
  inner = base::upperAscii(inner);
  outer = base::upperAscii(outer);
  while (outer.size() > 1 && outer.back() == '/') {
    outer.pop_back();
  }
  if (!inner.starts_with(outer)) {
    return false;
  }
  return inner.size() == outer.size() || inner[outer.size()] == '/' || outer == "/";
}

void shutDown(ServiceState& state) {
  CallFrame frame("MAIN");
  endCoreThread(state, state.scanner, "KILL SCAN");
  endCoreThread(state, state.timer, "KILL TIME");
  {
    std::lock_guard guard(state.locks.runningJobs);
    for (const RunningJob& job : state.runningJobs) {
      DEBBUCH(state, "WAIT " + job.name);
    }
  }
  traceRepeatedErrors(state);
  DEBBUCH(state, "STOP");
  state.scanner.join();
  state.timer.join();
  state.printThread.join();
  for (auto& slot : state.slots) {
    slot.join();
  }
  LOGBUCH(state, "EXIT");
}

static_assert(kExitFailed == kExitRunTimeError, "one status for every end after a run-time error");

int MAIN(const std::string& programFile, const platform::clock::Clock& clock) {
  const ProgramName name = programName(programFile);
  ServiceState state(name.folder, name.baseName, name.fileName, clock);
  platform::host::installStopSignals(&state.runFlag);
  Markers markers;
  int status = kExitFailed;
  runGuarded(state, ThreadRole::kMain, [&] { status = startUp(state, markers); });
  bool ran = status == kExitOrderly;
  if (state.timer.started() || state.scanner.started()) {
    // Also after an error in this thread once the threads were running.
    runGuarded(state, ThreadRole::kMain, [&] { shutDown(state); });
    ran = true;
  }
  // The stop signals point at the run flag of this state, which ends here with the process.
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  if (!endReason(state).empty()) {
    return kExitRunTimeError;  // the host starts it again; the reason is on standard error
  }
  return ran ? kExitOrderly : status;
}

}  // namespace service
