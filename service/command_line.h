// What the program korvan does when it is given arguments. Without any it is the service (the unit
// starts it so); with --check-folder and --take-folder it serves the install command: whether folders
// sit where no one but root and the running user can change them, by the same rule the service
// applies to the programs it runs, and taking a folder over on what was checked, so that the rule and
// the walk live in one place.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace service {

// Exit codes of korvan --check-folder and --take-folder.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckRefused = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kTakeNotAFolder = 2;  // --take-folder only; it is given no wrong usage by the install
inline constexpr int kTakeRaced = 3;

// korvan --check-folder FOLDER...: each folder's place by platform::trust::checkFolder (the folders
// above it and the links on the way; a part not there yet passes). For each folder that passes, its
// path as reached (absolute, no link, no "." or "..", with the names not there yet) on output, one
// line each, in the order given; one line on errors for each refusal, naming the folder and why.
// korvan --take-folder MODE FOLDER: platform::trust::takeFolder; on output one word, made, taken
// (another's, now the running user's) or kept; else a line on errors as for a refusal, and
// kCheckRefused, kTakeNotAFolder or kTakeRaced. Any other arguments: a usage line, kUsageError.
int commandLine(const std::vector<std::string>& arguments, std::FILE* output, std::FILE* errors);

}  // namespace service
