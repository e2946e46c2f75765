/*
 * Wraps each file system call so the fault seam (fault.h) is asked first whether to fail it. A
 * call picked for failure returns -1 without reaching the kernel. Otherwise the real call runs and
 * its result is passed back unchanged. Opens and closes also tell the seam about each descriptor,
 * and opens pass the name it was opened under.
 */
#include "platform/file/sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file/fault.h"

namespace platform::file::sys {

// fault.cpp
bool injectedFailure(Call call, const char* path, const char* otherPath, int fd);
// Told the descriptor even when the open failed and it is -1.
void noteOpened(const char* path, int fd);
void noteClosed(int fd);

namespace {

// Path calls hand the seam -1 as descriptor; descriptor calls below hand it null paths.
bool failsOnPath(Call call, const char* path, const char* otherPath = nullptr) {
  return injectedFailure(call, path, otherPath, -1);
}
bool failsOn(Call call, int fd) { return injectedFailure(call, nullptr, nullptr, fd); }

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  if (failsOnPath(Call::kOpen, path)) return -1;
  const int fd = ::open(path, flags, mode);
  noteOpened(path, fd);
  return fd;
}

int openat(int folder, const char* name, int flags, mode_t mode) {
  // Only the name goes to the seam, not the folder descriptor, so the seam sees the same key as
  // for open.
  if (failsOnPath(Call::kOpen, name)) return -1;
  const int fd = ::openat(folder, name, flags, mode);
  noteOpened(name, fd);
  return fd;
}

int close(int fd) {
  // Noted before the real close, because once closed the kernel may hand the same number to the
  // next open.
  noteClosed(fd);
  return ::close(fd);
}

ssize_t read(int fd, void* buf, size_t n) {
  if (failsOn(Call::kRead, fd)) return -1;
  return ::read(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (failsOn(Call::kWrite, fd)) return -1;
  return ::write(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (failsOn(Call::kPread, fd)) return -1;
  return ::pread(fd, buf, n, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (failsOn(Call::kPwrite, fd)) return -1;
  return ::pwrite(fd, buf, n, offset);
}

int fsync(int fd) {
  if (failsOn(Call::kFsync, fd)) return -1;
  return ::fsync(fd);
}

int ftruncate(int fd, off_t size) {
  if (failsOn(Call::kFtruncate, fd)) return -1;
  return ::ftruncate(fd, size);
}

int rename(const char* from, const char* to) {
  if (failsOnPath(Call::kRename, from, to)) return -1;
  return ::rename(from, to);
}

int renameNoReplace(const char* from, const char* to) {
  if (failsOnPath(Call::kRename, from, to)) return -1;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag is not known here; any other errno, such as EEXIST, is the real
  // answer.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a link cannot replace either, then the old name goes.
  if (::link(from, to) != 0) return -1;
  // If this unlink fails, both names stay linked to the file and -1 is returned.
  return ::unlink(from);
}

int unlink(const char* path) {
  if (failsOnPath(Call::kUnlink, path)) return -1;
  return ::unlink(path);
}

int fstat(int fd, struct stat* st) {
  if (failsOn(Call::kFstat, fd)) return -1;
  return ::fstat(fd, st);
}

int fcntlLock(int fd, int cmd, struct flock* lock) {
  if (failsOn(Call::kFcntl, fd)) return -1;
  return ::fcntl(fd, cmd, lock);
}

}  // namespace platform::file::sys
