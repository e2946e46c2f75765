#include "service/kept_file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/log.h"

namespace service {

std::optional<std::string> keepJobFile(const ServiceState& state, const std::string& path, std::string_view logText) {
  const std::string folder = platform::path::folderOf(path);
  const std::string name = platform::path::fileNameOf(path);
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? name + ".bad" : name + "." + std::to_string(n) + ".bad";
    const std::string target = platform::path::join(folder, kept);
    bool renamed = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && errno == EINVAL && !platform::path::exists(target)) {
      renamed = platform::file::renameFile(path, target);  // a file system without the no-replace rename
    }
    if (renamed) {
      LOGBUCH(state, std::string(logText) + kept);
      return kept;
    }
    if (errno != EEXIST && errno != EINVAL) {
      break;
    }
  }
  return std::nullopt;
}

}  // namespace service
