#include "tool/notices.h"

#include <cstdio>

#include "platform/file/file.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {

std::string noticeFile(std::string_view user) {
  return toolPath(runSettings().CDAT1 + "/index/xx1" + std::string(user) + ".ntx");
}

bool appendNotice(std::string_view user, std::string_view notice) {
  std::string entry = "\r\n";
  entry += notice;
  entry += "\r\n";
  return platform::file::append(noticeFile(user), entry);
}

bool appendNotice(long user, std::string_view notice) {
  if (user < 0 || user > 999) return false;
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03ld", user);
  return appendNotice(std::string_view(digits, 3), notice);
}

}  // namespace tool
