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

// HB_RUNGSW32 for a program that settings or folders name (the tool in sys/, [COP] DATA): started only
// when platform::trust passes it (it and every folder above it root's or this user's, writable by no
// one else), by the path it checked. Otherwise nothing starts and exitCode is -1, as for a missing
// program; refusal then says why (empty when the program is missing). fileRemedy: what mends the
// program file when others may write it or it is another's, where the caller knows a better way than
// replacing it by hand (as for platform::trust::refusalOf).
struct TrustedRun {
  int exitCode = -1;
  std::string program;  // the program as found on disk
  std::string refusal;
};
TrustedRun runTrusted(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder,
                      std::string_view fileRemedy = {});

// The administrator's own command line from the settings ([SYSTEM] CODE and the like) through
// /bin/sh -c. Never for text that comes from job files, tables or servers.
int runAdministratorCommand(std::string_view commandLine, int showMode, std::string_view workingFolder);

// Starts like HB_RUNGSW32 and returns at once: true when the program started.
bool HB_RUNASYNC32(const std::vector<std::string>& argv, int showMode, std::string_view workingFolder);

// Runs the program with its arguments (never through a shell), hidden, in this process's folder, and
// waits for its end. True when it started and ended with exit code 0.
bool RUNEXTERNAL(const std::vector<std::string>& argv);

}  // namespace common
