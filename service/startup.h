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

// The service's run from start to end. Answers the process's exit code: 0 after an orderly end,
// 1 when the start was refused or failed.
int MAIN(const std::string& programFile, const platform::clock::Clock& clock);

// The shutdown once the run flag is cleared: the scanner and the timer get a second each and are then
// killed, the running tool jobs are traced, every other thread is waited for, "EXIT" is logged.
void shutDown(ServiceState& state);

}  // namespace service
