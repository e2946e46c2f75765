#include "service/start_command.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/ini_access.h"
#include "platform/file/file.h"
#include "platform/ini/ini.h"
#include "platform/path/path.h"
#include "platform/trust/trust.h"

namespace service {

StartCommand readStartCommand(const std::string& iniFile, bool dataSettings) {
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
  // The data folder's settings are the group's by their nature (the tool and the service rewrite
  // them with the group's mode), whatever mode they have this moment: a command there is never run.
  start.refusal = dataSettings ? std::string(kDataSettings) + "; " + std::string(kStartCommandPlace)
                               : platform::trust::refusalOf(st, "the file " + *path);
  return start;
}

}  // namespace service
