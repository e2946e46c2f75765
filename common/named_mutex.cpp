/*
 * Turns platform named locks into integer handles. CREATEMUTEX hands back the lock's descriptor,
 * both when it got the name and when another holder has it, so the caller must close it with
 * CLOSEHANDLE either way.
 */
#include "common/named_mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/last_error.h"
#include "platform/lock/named_lock.h"

namespace common {

int CREATEMUTEX(std::optional<std::string_view> /*securityAttributes*/, int /*initialOwner*/, std::string_view name) {
  platform::lock::NamedLock lock = platform::lock::NamedLock::tryCreate(name);
  switch (lock.state()) {
    // release() detaches the descriptor from lock, so it stays open after lock is destroyed.
    case platform::lock::NamedLock::State::kOwned: setLastError(0); return lock.release();
    case platform::lock::NamedLock::State::kAlreadyExists: setLastError(kErrorAlreadyExists); return lock.release();
    case platform::lock::NamedLock::State::kFailed: break;
  }
  setLastError(lastErrorFromErrno(lock.error()));
  return 0;
}

bool CLOSEHANDLE(int handle) {
  // Handles 0 to 2 are refused so the standard streams are never closed. A failed close also
  // reports error 6.
  if (handle <= 2 || ::close(handle) != 0) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  setLastError(0);
  return true;
}

}  // namespace common
