// Named system-wide mutexes and handles over platform::lock::NamedLock. A handle is the number of the
// lock's descriptor (above 0). CREATEMUTEX for a name that another holder (another process, or another
// handle of this one) has open answers a handle all the same and GETLASTERROR() answers 183; the
// caller then closes it. A handle that got the name is its only holder until CLOSEHANDLE.
#pragma once

#include <optional>
#include <string_view>

namespace common {

// securityAttributes and initialOwner have no effect here (nothing ever waits on these objects).
// 0 on failure (GETLASTERROR() tells why); else the handle, with GETLASTERROR() 0 or 183.
int CREATEMUTEX(std::optional<std::string_view> securityAttributes, int initialOwner, std::string_view name);

// Closes a handle; false (GETLASTERROR() 6) when it is not an open handle.
bool CLOSEHANDLE(int handle);

}  // namespace common
