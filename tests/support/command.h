// Running a program (a path, or a name found on PATH) from an argument vector and collecting what it
// prints: the outside checkers and converters the tests use as independent readers.
#pragma once

#include <string>
#include <vector>

namespace tests::support {

struct CommandResult {
  int exitCode = -1;   // 128 + signal when killed; -1 when it could not be started
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Standard input is /dev/null; workingFolder empty: the test's own. Both outputs are read to their end,
// so a program must not leave a background child holding them open (peers' start scripts redirect).
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// What a reader printed; when it failed, "<exit N> " before it and its error output after it, so that a
// comparison shows why.
std::string outputOf(const std::vector<std::string>& argv);

// Whether a program of that name is on PATH.
bool haveProgram(const std::string& name);

// Why Debian's /usr/bin/python3 (the one with the peers' and readers' modules) cannot import these
// modules ("pyftpdlib, dbf"); empty when it can.
std::string missingPython(const std::string& modules);

}  // namespace tests::support
