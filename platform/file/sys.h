// The system calls of file I/O. The file module and the table engine call these instead of the C
// library's names, so that one seam (fault.h) can count them and make any of them fail: every failure
// path of a writer can then be tested without root, a full disk or a debugger.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::file::sys {

int open(const char* path, int flags, mode_t mode = 0);
// open of a name in the folder of a descriptor (AT_FDCWD: the working folder); counted as an open.
int openat(int folder, const char* name, int flags, mode_t mode = 0);
// Closes; not a fault point (a descriptor is closed however the test goes), but it ends the fault
// seam's note of what the descriptor was opened on.
int close(int fd);
ssize_t read(int fd, void* buf, size_t n);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t pread(int fd, void* buf, size_t n, off_t offset);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);
int fsync(int fd);
int ftruncate(int fd, off_t size);
int rename(const char* from, const char* to);
// rename that fails with EEXIST instead of replacing an existing target (counted as a rename).
int renameNoReplace(const char* from, const char* to);
int unlink(const char* path);
int fstat(int fd, struct stat* st);
// Byte-range and open-file-description locks (F_SETLK, F_OFD_SETLK, F_GETLK ...).
int fcntlLock(int fd, int cmd, struct flock* lock);

}  // namespace platform::file::sys
