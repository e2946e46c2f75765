#include "platform/file/sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>

#include "platform/file/fault.h"

namespace platform::file::sys {

bool injectedFailure(Call call);  // fault.cpp

int open(const char* path, int flags, mode_t mode) {
  if (injectedFailure(Call::kOpen)) return -1;
  return ::open(path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
  if (injectedFailure(Call::kRead)) return -1;
  return ::read(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (injectedFailure(Call::kWrite)) return -1;
  return ::write(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (injectedFailure(Call::kPread)) return -1;
  return ::pread(fd, buf, n, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (injectedFailure(Call::kPwrite)) return -1;
  return ::pwrite(fd, buf, n, offset);
}

int fsync(int fd) {
  if (injectedFailure(Call::kFsync)) return -1;
  return ::fsync(fd);
}

int ftruncate(int fd, off_t size) {
  if (injectedFailure(Call::kFtruncate)) return -1;
  return ::ftruncate(fd, size);
}

int rename(const char* from, const char* to) {
  if (injectedFailure(Call::kRename)) return -1;
  return ::rename(from, to);
}

int renameNoReplace(const char* from, const char* to) {
  if (injectedFailure(Call::kRename)) return -1;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a link cannot replace either, then the old name goes.
  if (::link(from, to) != 0) return -1;
  return ::unlink(from);
}

int unlink(const char* path) {
  if (injectedFailure(Call::kUnlink)) return -1;
  return ::unlink(path);
}

int fstat(int fd, struct stat* st) {
  if (injectedFailure(Call::kFstat)) return -1;
  return ::fstat(fd, st);
}

int fcntlLock(int fd, int cmd, struct flock* lock) {
  if (injectedFailure(Call::kFcntl)) return -1;
  return ::fcntl(fd, cmd, lock);
}

}  // namespace platform::file::sys
