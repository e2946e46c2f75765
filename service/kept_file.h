// Job files that could not be worked are kept, never dropped: renamed to <name>.bad beside the others
// (<name>.<n>.bad when that name is taken, so that no earlier one is replaced), with a result-log line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/state.h"

namespace service {

// Renames the file at path to <name>.bad beside it (name: the job file's own name, which a file
// under its working name no longer has; default the file's name) and logs "<logText><kept name>";
// the kept name, or nothing when the file could not be renamed (it then stays as it is).
std::optional<std::string> keepJobFile(const ServiceState& state, const std::string& path, std::string_view logText,
                                       std::string name = {});

}  // namespace service
