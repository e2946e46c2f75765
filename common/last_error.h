// The last error code of the calling thread, as the system wrappers report it. Windows numbers where
// the callers test them (183 "already exists", 2 file not found, 5 access denied, 6 invalid handle),
// otherwise the errno value.
#pragma once

namespace common {

int GETLASTERROR();

// Set by the wrappers; 0 = no error.
void setLastError(int code);
// Maps an errno value to the code above.
int lastErrorFromErrno(int err);

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorAlreadyExists = 183;

}  // namespace common
