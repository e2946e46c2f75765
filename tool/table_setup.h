// The tool's runtime conventions for tables and files, and its folders.
#pragma once

namespace tool {

// Tables opened shared, deleted records hidden, the tool's lock layout (record and file locks from
// 1,000,000,000, index locks in the pool at 0xFFFEFFFF). Set before any setting is read.
void setRuntimeConventions();

// The default folder is the data folder; tables named without a folder are looked for there first,
// then along <CDAT1>/DATEN, <CDAT1>/INDEX, <CDAT2>/DBF.
void setTableFolders();

}  // namespace tool
