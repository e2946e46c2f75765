/*
 * Makes a uniquely named temporary folder on construction, deletes it with all its contents on
 * destruction, and builds percent-encoded file URLs.
 */
#include "tool/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace tool {

ScratchFolder::ScratchFolder() {
  const char* base = ::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/telmic-xls.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // If mkdtemp fails, path_ stays empty, so ok() is false and the destructor removes nothing.
  if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string fileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High nibble first, then low: a space (0x20) becomes "%20".
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace tool
