// What the program korvan does when it is given arguments. Without any it is the service (the unit
// starts it so); with --check-folder it answers, for the install command, whether folders sit where
// no one but root and the running user can change them, by the same rule the service applies to the
// programs it runs, so that the rule lives in one place.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace service {

// Exit codes of korvan --check-folder.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckRefused = 1;
inline constexpr int kUsageError = 2;

// korvan --check-folder FOLDER...: each folder's place by platform::trust::checkFolder (the folders
// above it and the links on the way; a part not there yet passes). One line on errors for each
// refusal, naming the folder and why. Any other arguments: a usage line, kUsageError.
int commandLine(const std::vector<std::string>& arguments, std::FILE* errors);

}  // namespace service
