#include "tool/notices.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/file/file.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {

namespace {

// Three digits with leading zeros; empty for a number that names no user.
std::string userDigits(long user) {
  if (user < 0 || user > 999) return {};
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03ld", user);
  return std::string(digits, 3);
}

std::string entryOf(std::string_view notice) {
  std::string entry = "\r\n";
  entry += notice;
  entry += "\r\n";
  return entry;
}

}  // namespace

std::string noticeFile(std::string_view user) {
  return toolPath(runSettings().CDAT1 + "/index/xx1" + std::string(user) + ".ntx");
}

bool appendNotice(std::string_view user, std::string_view notice) {
  return platform::file::append(noticeFile(user), entryOf(notice));
}

bool appendNotice(long user, std::string_view notice) {
  const std::string digits = userDigits(user);
  return !digits.empty() && appendNotice(digits, notice);
}

bool createNotice(long user, std::string_view notice) {
  const std::string digits = userDigits(user);
  if (digits.empty()) return false;
  // O_EXCL: a file that another job created meanwhile is left as it is.
  platform::file::Fd fd = platform::file::openFile(noticeFile(digits), O_WRONLY | O_CREAT | O_EXCL);
  return fd.valid() && platform::file::writeAll(fd.get(), entryOf(notice)) && fd.close();
}

}  // namespace tool
