#include "tool/notices.h"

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

}  // namespace tool
