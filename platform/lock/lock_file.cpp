#include "platform/lock/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::lock {

file::Fd openLockFile(const std::string& path) {
  // The owner and the group whatever the umask (the file module gives the group its bits back);
  // nobody else, who could otherwise hold the lock and so hold back the installation's writers.
  constexpr mode_t kGroupOnly = 0660;
  for (int attempt = 0; attempt < 3; ++attempt) {
    file::Fd fd = file::openFile(path, O_RDWR | O_CREAT | O_EXCL, kGroupOnly);
    if (fd.valid()) {
      return fd;
    }
    if (errno != EEXIST) {
      return fd;
    }
    fd = file::openFile(path, O_RDWR);
    if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
      fd = file::openFile(path, O_RDONLY);
    }
    if (fd.valid() || errno != ENOENT) {
      return fd;
    }
    // Removed between the two opens: create it again.
  }
  return file::Fd();
}

}  // namespace platform::lock
