/*
 * Takes the folder from KORVAN_WINDIR, where an empty value counts as unset, and cuts it to 260
 * characters.
 */
#include "common/windows_folder.h"

#include <cstdlib>

namespace common {

std::string GETWINDIR() {
  const char* env = std::getenv("KORVAN_WINDIR");
  std::string folder = (env != nullptr && *env != '\0') ? std::string(env) : std::string("/usr/local/share/korvan");
  if (folder.size() > 260) folder.resize(260);
  return folder;
}

}  // namespace common
