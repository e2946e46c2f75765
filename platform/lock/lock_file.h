// Lock files that every user of the installation's group can lock: the service and the tool may run
// under different accounts (the service's own user, an administrator, the office application's
// account), and a lock file that one of them cannot open costs the other its locks.
//
// A lock file lies in a folder that the group may write: a member may put anything at its name. It
// is opened without following a link and without blocking (a FIFO would otherwise hold every run that
// wants the lock for ever), and anything but a regular file is refused with a line on standard error
// that names it, never waited on, never taken for the lock.
#pragma once

#include <cerrno>
#include <string>

#include "platform/file/file.h"

namespace platform::lock {

// errno of a refused lock file: a link, a FIFO, a socket, a folder or a device is at its name.
inline constexpr int kNotALockFile = EINVAL;
// errno of a lock not taken because the lock folder is another's that this user shares no group with.
inline constexpr int kAnothersLockFolder = EPERM;

// Opens the lock file at path, creating it readable and writable for its owner and group (0660)
// whatever the creator's umask; nobody else may open it. An existing file that this user
// may not write is opened read-only: flock works on any open file. Not valid (errno set) when it
// cannot be opened at all, or refused (kNotALockFile, said on standard error).
file::Fd openLockFile(const std::string& path);
// The same for a name in the folder that the descriptor holds; path names it in the line.
file::Fd openLockFileAt(int folder, const std::string& name, const std::string& path);

// Why a lock file could not be had, for a line that names it: "not a regular file" for a refused one,
// "its folder is another user's" for one in a folder not to be used, else the system's text of err.
std::string lockFileError(int err);

}  // namespace platform::lock
