// The office application's table folders below its two data roots: <DAT1>/DATEN, <DAT1>/INDEX and
// <DAT2>/DBF. Both programs search them, by one rule: a root is joined as it is written, so an empty
// root names the folder at the top of the file system ("/DBF"), as on the office application's drive.
#pragma once

#include <string>
#include <string_view>

namespace common {

// <root>/<name>, with the root's trailing separators ('/' or '\') dropped; "" as root gives "/<name>".
std::string officeFolder(std::string_view root, std::string_view name);

}  // namespace common
