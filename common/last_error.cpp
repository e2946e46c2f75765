/*
 * Holds one error code per thread, set by setLastError and read by GETLASTERROR.
 * lastErrorFromErrno turns common errno values into Windows-style numbers.
 */
#include "common/last_error.h"

#include <cerrno>

namespace common {
namespace {

// Per thread, like the system's own last error.
thread_local int tlsLastError = 0;

}  // namespace

int GETLASTERROR() { return tlsLastError; }

void setLastError(int code) { tlsLastError = code; }

int lastErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EEXIST: return kErrorAlreadyExists;
    // Any other errno value, for example ENOSPC, is returned as its own errno number.
    default: return err;
  }
}

}  // namespace common
