#include "platform/lock/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::lock {

file::Fd openLockFile(const std::string& path) {
  constexpr mode_t kEveryone = 0666;
  for (int attempt = 0; attempt < 3; ++attempt) {
    file::Fd fd = file::openFile(path, O_RDWR | O_CREAT | O_EXCL, kEveryone);
    if (fd.valid()) {
      // The umask took bits away; a lock file nobody else can open is no shared lock.
      if (::fchmod(fd.get(), kEveryone) != 0) {
        // The lock still works for this user; others fall back to a read-only open below.
      }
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
