/*
 * Moves a job file to the first free ".bad" name in its own folder and logs that name.
 */
#include "service/kept_file.h"

#include <cerrno>

#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/log.h"

namespace service {

std::optional<std::string> keepJobFile(const ServiceState& state, const std::string& path, std::string_view logText,
                                       std::string name) {
  const std::string folder = platform::path::folderOf(path);
  if (name.empty()) {
    name = platform::path::fileNameOf(path);
  }
  // Tries "name.bad", then "name.2.bad" up to "name.99.bad". A taken name (EEXIST) moves on to the
  // next; any other failure ends the search with nullopt.
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? name + ".bad" : name + "." + std::to_string(n) + ".bad";
    if (platform::file::claimFile(path, platform::path::join(folder, kept))) {
      LOGBUCH(state, std::string(logText) + kept);
      return kept;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return std::nullopt;
}

}  // namespace service
