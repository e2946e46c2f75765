#include "service/start_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/ini_access.h"
#include "platform/file/file.h"
#include "platform/ini/ini.h"
#include "platform/path/path.h"

namespace service {

StartCommand readStartCommand(const std::string& iniFile) {
  StartCommand start;
  const auto path = platform::path::resolveExisting(iniFile);
  if (!path) {
    return start;
  }
  // Not held up by a FIFO in the file's place: only a regular file is read.
  const platform::file::Fd fd = platform::file::openFile(*path, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return start;
  }
  start.command = common::iniGet(platform::ini::readOpenFile(fd.get()), "SYSTEM", "CODE", "");
  if (start.command.empty()) {
    return start;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    start.refusal = "the file belongs to user " + std::to_string(st.st_uid) + ", not to root or to this program's user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    start.refusal = std::string("others than its owner may write the file (mode ") + mode + ")";
  }
  return start;
}

}  // namespace service
