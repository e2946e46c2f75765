/*
 * Finds a file's name on disk first. A name that cannot be resolved, or a read that fails, gives
 * an empty text.
 */
#include "common/file_text.h"

#include "platform/file/file.h"
#include "platform/path/path.h"

namespace common {

std::string FILETOSTR(std::string_view file) {
  const std::optional<std::string> path = platform::path::resolveExisting(file);
  if (!path) return {};
  return platform::file::readAll(*path).value_or(std::string());
}

}  // namespace common
