/*
 * Strips the root's trailing '/' or '\' and joins it to the name with '/'.
 */
#include "common/office_folders.h"

namespace common {

std::string officeFolder(std::string_view root, std::string_view name) {
  while (!root.empty() && (root.back() == '/' || root.back() == '\\')) {
    root.remove_suffix(1);
  }
  std::string folder(root);
  folder += '/';
  folder += name;
  return folder;
}

}  // namespace common
