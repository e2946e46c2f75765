#include "service/startup.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/program_start.h"
#include "platform/host/host.h"
#include "platform/ini/ini.h"
#include "platform/lock/marker.h"
#include "base/ascii.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/ini_read.h"
#include "service/journal.h"
#include "service/log.h"
#include "service/settings.h"
#include "service/threads.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// The single-instance markers this process holds; on an orderly end the .run files are deleted.
struct Markers {
  platform::lock::Marker programCopy;
  platform::lock::Marker programFolderRun;
  platform::lock::Marker dataFolderRun;

  void closeAndRemove() {
    programCopy.close();
    if (programFolderRun.held()) {
      programFolderRun.closeAndRemove();
    }
    if (dataFolderRun.held()) {
      dataFolderRun.closeAndRemove();
    }
  }
};

enum class Outcome { kEnded, kRefused, kTooManyStarts };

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
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// A missing data-folder INI: logged in the folder known now; the host is asked to stop the service.
void dataError(const ServiceState& state, const std::string& iniFile) {
  LOGBUCH(state, "DATA ERROR " + iniFile);
  platform::host::requestStop();
}

std::string searchPath(const ServiceState& state) {
  using platform::path::join;
  return state.dataFolder + ";" + state.journalFolder + ";" + join(state.dat1, "DATEN") + ";" +
         join(state.dat1, "INDEX") + ";" + join(state.dat2, "DBF");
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

// Steps of the start-up up to the run; the markers it takes stay in markers.
Outcome startUp(ServiceState& state, Markers& markers) {
  CallFrame frame("MAIN");
  if (platform::path::isNetworkPath(state.programFolder)) {
    markers.programFolderRun = platform::lock::Marker::create(state.programFile(".run"));
    if (!markers.programFolderRun.held()) {
      LOGBUCH(state, "RUN ERROR 3");
      return Outcome::kRefused;
    }
  }

  const std::string code = GETINI(state, "SYSTEM", "CODE", "");
  if (!code.empty()) {
    common::HB_RUNGSW32SHELL(code, 0, state.programFolder);
  }

  // An empty or missing PATH beside the program makes the program folder the data folder.
  const std::string path = GETINI(state, "SYSTEM", "PATH", state.programFolder);
  std::string iniFile = platform::path::join(path, state.baseName + ".ini");
  if (!iniReadable(iniFile)) {
    dataError(state, iniFile);
    return Outcome::kRefused;
  }
  state.dataFolder = path;
  INIREAD(state);
  iniFile = state.dataFile(".ini");
  if (!iniReadable(iniFile)) {
    dataError(state, iniFile);
    return Outcome::kRefused;
  }
  if (platform::ini::readSections(iniFile).empty()) {
    DEBBUCH(state, "ERROR INI " + iniFile + " ohne Abschnitte");
  }
  DEBBUCH(state, state.dataFolder);
  state.tableSearchPath = searchPath(state);
  DEBBUCH(state, state.tableSearchPath);

  if (!isWithinFolder(state.programFolder, state.dataFolder)) {
    markers.programCopy =
        platform::lock::Marker::holdExisting(platform::path::join(state.dataFolder, state.programFileName));
    if (!markers.programCopy.held()) {
      LOGBUCH(state, "RUN ERROR 1");
      return Outcome::kRefused;
    }
    if (!markers.programFolderRun.held()) {
      markers.programFolderRun = platform::lock::Marker::create(state.programFile(".run"));
      if (!markers.programFolderRun.held()) {
        LOGBUCH(state, "RUN ERROR 2");
        return Outcome::kRefused;
      }
    }
  }
  if (!platform::path::isNetworkPath(state.dataFolder)) {
    markers.dataFolderRun = platform::lock::Marker::create(state.dataFile(".run"));
    if (!markers.dataFolderRun.held()) {
      LOGBUCH(state, "RUN ERROR 3");
      return Outcome::kRefused;
    }
  }

  const std::string folder = platform::path::resolve(state.dataFolder);
  if (::chdir(folder.c_str()) != 0) {
    DEBBUCH(state, "ERROR PATH " + folder);
  }

  const int starts = GETINI(state, "ERROR", "ZAHL", 0);
  if (starts > 20 && GETINI(state, "ERROR", "DATE", state.today()) == state.today()) {
    LOGBUCH(state, "ERROR");
    SETINI(state, "ERROR", "ZAHL", 0);
    platform::host::requestStop();
    return Outcome::kTooManyStarts;
  }
  LOGBUCH(state, "START " + std::string(kVersion));
  SETINI(state, "ERROR", "ZAHL", starts + 1);
  SETINI(state, "ERROR", "DATE", state.today());
  TESTDAT(state);
  startTimerThread(state);
  state.clock.sleepFor(1s);
  startScannerThread(state);
  state.clock.sleepFor(1s);
  while (state.runFlag) {
    state.clock.sleepFor(1s);
  }
  return Outcome::kEnded;
}

// Gives a core thread one second to end by itself, then kills it.
void endCoreThread(const ServiceState& state, platform::thread::KillableThread& thread,
                   std::string_view killTrace) {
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
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) {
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
  DEBBUCH(state, "STOP");
  state.scanner.join();
  state.timer.join();
  state.printThread.join();
  for (auto& slot : state.slots) {
    slot.join();
  }
  LOGBUCH(state, "EXIT");
}

int MAIN(const std::string& programFile, const platform::clock::Clock& clock) {
  const ProgramName name = programName(programFile);
  ServiceState state(name.folder, name.baseName, name.fileName, clock);
  platform::host::installStopSignals(&state.runFlag);
  Markers markers;
  Outcome outcome = Outcome::kRefused;
  bool ran = false;
  runGuarded(state, ThreadRole::kMain, [&] {
    outcome = startUp(state, markers);
    ran = outcome == Outcome::kEnded;
  });
  if (state.timer.started() || state.scanner.started()) {
    // Also after an error in this thread once the threads were running.
    runGuarded(state, ThreadRole::kMain, [&] { shutDown(state); });
    ran = true;
  }
  if (ran || outcome == Outcome::kTooManyStarts) {
    markers.closeAndRemove();
  }
  // The stop signals point at the run flag of this state, which ends here with the process.
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  return ran ? 0 : 1;
}

}  // namespace service
