// The tool's tables: one set of work areas for the run, with the tool's lock layout, and the helpers
// that open a table along the search path so that a caller's open table is left as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/work_areas.h"

namespace tool {

platform::dbf::WorkAreas& workAreas();

// The table file <name>.DBF in the default folder or along the table search path; "" when none.
std::string findTable(std::string_view name);
// Any file of the tables' folders (an index "KS1001.NTX"), looked for as findTable looks; "" when none.
std::string findTableFile(std::string_view fileName);

// SET INDEX TO: replaces the table's attached index files by <name>.NTX of each name, found along the
// table search path. False, with the table left without attached files, when one is missing or cannot
// be read (an unreadable file is reported by the error handler).
bool attachIndexes(platform::dbf::Table& table, const std::vector<std::string>& names);

// Opens <name>.DBF shared under the alias name and answers {work area}; when the alias is open
// already, selects it and answers {work area, index order, record number}; {} when the table is
// missing or cannot be opened (an open failure is reported by the error handler). No index file is
// attached: each caller attaches its own. An empty name means the alias of the selected area. Another
// program's table is opened with that program's lock layout (LockLayout::visualFoxPro()) instead of
// the tool's.
std::vector<long> DBFOPEN(std::string_view name, const std::optional<platform::dbf::LockLayout>& layout = std::nullopt);

// Closes what DBFOPEN opened, or restores the order and record of a table that was open already.
// False for an empty list. The list's work area is selected afterwards.
bool DBFCLOSE(const std::vector<long>& opened);

}  // namespace tool
