// The service's entry: start-up, the run, the orderly shutdown.
#pragma once

#include <string>

#include "platform/clock/clock.h"
#include "service/state.h"

namespace service {

// Where the program runs from: its folder, its name without folder and extension (the base name of
// its INI, log and marker files) and its file name.
struct ProgramName {
  std::string folder;
  std::string baseName;
  std::string fileName;
};
ProgramName programName(const std::string& programFile);

// True when folder is the data folder or lies below it (compared case-insensitively, component by
// component, on the folders' real paths where they exist).
bool isWithinFolder(const std::string& folder, const std::string& dataFolder);

// The process's exit statuses. A start refused for a cause that starting again cannot cure has its own
// status, which the systemd unit lists in RestartPreventExitStatus, so that the host does not start
// the service again and again.
enum ExitStatus : int {
  kExitOrderly = 0,
  kExitFailed = 1,          // a run-time error ended the service, also during start-up ("ERROR START")
  kExitDataError = 10,      // the data folder's settings file is missing ("DATA ERROR")
  kExitProgramCopy = 11,    // "RUN ERROR 1": the program copy in the data folder is missing or held
  kExitProgramMarker = 12,  // "RUN ERROR 2": the program folder's marker is held or cannot be made
  kExitDataMarker = 13,     // "RUN ERROR 3": the data folder's marker is held or cannot be made
  kExitTooManyStarts = 14,  // more than 20 starts today ("ERROR")
  kExitToolFolders = 15,    // "ERROR PATH ... statt ...": [BACKUP] DATA or [SYSTEM] SCAN is not the tool's folder
};

// The service's run from start to end. Answers the process's exit status. A refused start writes its
// log line and also one sentence on standard error, which the host's status shows.
int MAIN(const std::string& programFile, const platform::clock::Clock& clock);

// The shutdown once the run flag is cleared: the scanner and the timer get a second each and are then
// killed, the running tool jobs are traced, every other thread is waited for, "EXIT" is logged.
void shutDown(ServiceState& state);

}  // namespace service
