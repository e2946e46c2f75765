// Lock files that every user of the installation's group can lock: the service and the tool may run
// under different accounts (the service's own user, an administrator, the office application's
// account), and a lock file that one of them cannot open costs the other its locks.
#pragma once

#include <string>

#include "platform/file/file.h"

namespace platform::lock {

// Opens the lock file at path, creating it readable and writable for its owner and group (0660)
// whatever the creator's umask; nobody else may open it. An existing file that this user
// may not write is opened read-only: flock works on any open file. Not valid (errno set) when it
// cannot be opened at all.
file::Fd openLockFile(const std::string& path);

}  // namespace platform::lock
