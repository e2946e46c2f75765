#include "platform/lock/lock_file.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::lock {
namespace {

// The refusal, on standard error (the host's journal for the service; the terminal of a run by hand),
// whatever the caller makes of the failure.
file::Fd refuse(const std::string& path, const std::string& kind) {
  std::fprintf(stderr, "lock file %s is %s, not a regular file: refused; remove it\n", path.c_str(), kind.c_str());
  std::fflush(stderr);
  errno = kNotALockFile;
  return file::Fd();
}

}  // namespace

file::Fd openLockFile(const std::string& path) { return openLockFileAt(AT_FDCWD, path, path); }

file::Fd openLockFileAt(int folder, const std::string& name, const std::string& path) {
  // The owner and the group whatever the umask (the file module gives the group its bits back);
  // nobody else, who could otherwise hold the lock and so hold back the installation's writers.
  constexpr mode_t kGroupOnly = 0660;
  // O_NONBLOCK only matters for what is refused below (a FIFO opens at once); flock takes no notice
  // of it, and nothing reads or writes a lock file, so it stays set.
  constexpr int kNoLinkNoWait = O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    file::Fd fd = file::openFileAt(folder, name, O_RDWR | O_CREAT | O_EXCL | kNoLinkNoWait, kGroupOnly);
    if (fd.valid()) {
      return fd;  // made now: a regular file
    }
    if (errno != EEXIST) {
      return fd;
    }
    fd = file::openFileAt(folder, name, O_RDWR | kNoLinkNoWait);
    if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
      fd = file::openFileAt(folder, name, O_RDONLY | kNoLinkNoWait);
    }
    if (fd.valid()) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) {
        return file::Fd();
      }
      return S_ISREG(st.st_mode) ? std::move(fd) : refuse(path, file::kindOf(st.st_mode));
    }
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      // A link, a folder (no write open), a socket (no open at all).
      const int err = errno;
      struct stat st {};
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        return refuse(path, file::kindOf(st.st_mode));
      }
      errno = err;
      return fd;
    }
    if (errno != ENOENT) {
      return fd;
    }
    // Removed between the two opens: create it again.
  }
  return file::Fd();
}

std::string lockFileError(int err) {
  if (err == kNotALockFile) return "not a regular file";
  if (err == kAnothersLockFolder) return "its folder is another user's";
  return std::strerror(err);
}

}  // namespace platform::lock
