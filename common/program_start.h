// Starting programs hidden in a working folder, over platform::process. The program comes as an
// argument vector: nothing built from outside input is ever split or run by a shell. Paths ('\' or
// '/', any letter case) of the program and the working folder are resolved on disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// showMode 0: hidden (standard handles on /dev/null); any other mode inherits them.
// The exit code of the program, or -1 at once when it cannot be started. Waits without a time limit
// (a wait point of the thread layer: a killed thread stops waiting, the program runs on).
int HB_RUNGSW32(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder);

// The administrator's own command line from the settings ([SYSTEM] CODE and the like) through
// /bin/sh -c. Never for text that comes from job files, tables or servers.
int runAdministratorCommand(std::string_view commandLine, int showMode, std::string_view workingFolder);

// Starts like HB_RUNGSW32 and returns at once: true when the program started.
bool HB_RUNASYNC32(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder);

// Runs the program with its arguments (never through a shell), hidden, in this process's folder, and
// waits for its end. True when it started and ended with exit code 0.
bool RUNEXTERNAL(const std::vector<std::string>& argv);

}  // namespace common
