// FILETOSTR: the one function of both programs that reads a whole file into a text. The PDF writer,
// the page output layer and the tool's jobs all read through it.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The whole file as it is (NUL bytes too), its name ('\' or '/') found on disk in any letter case;
// empty when it is missing, a folder, or cannot be read.
std::string FILETOSTR(std::string_view file);

}  // namespace common
