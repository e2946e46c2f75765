// The folder that stood for the Windows folder: the callers find Fonts/ below it.
#pragma once

#include <string>

namespace common {

// $KORVAN_WINDIR, else /usr/local/share/korvan; at most 260 characters.
std::string GETWINDIR();

}  // namespace common
