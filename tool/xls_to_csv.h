// Spreadsheet files to CSV through LibreOffice headless, each run with its own profile folder.
#pragma once

#include <string_view>

namespace tool {

// Saves the spreadsheet <name>.XLS as <NAME>.CSV beside it (comma separated, code page 850, CR LF) and
// deletes the spreadsheet. On any failure the spreadsheet stays and a trace line says so. Always true.
bool XLS2CSV(std::string_view file);

}  // namespace tool
