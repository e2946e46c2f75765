#include "platform/lock/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::lock {

int openLockFile(const std::string& path) {
  constexpr mode_t kEveryone = 0666;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kEveryone);
    if (fd >= 0) {
      // The umask took bits away; a lock file nobody else can open is no shared lock.
      if (::fchmod(fd, kEveryone) != 0) {
        // The lock still works for this user; others fall back to a read-only open below.
      }
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd >= 0 || errno != ENOENT) {
      return fd;
    }
    // Removed between the two opens: create it again.
  }
  return -1;
}

}  // namespace platform::lock
