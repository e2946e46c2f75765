// What the supply jobs share besides the office tables (tool/office_table.h): the lines and fields of
// their files, the archives they write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "tool/office_table.h"

namespace tool::supply {

// The online state OB05 of an order of OB1000 (on an order by order number) under its record lock;
// when another program holds the record, the change waits in OB0000 (GETSTATUS). An order not found
// is left alone.
void setOrderState(platform::dbf::Table& orders, long order, int state);

// The lines of a text: split at CR LF, or at LF when it holds no CR LF.
std::vector<std::string> textLines(std::string_view text);

// The fields of a line between separators (empty fields count).
std::vector<std::string> splitFields(std::string_view line, char separator);

// "ONLINE " and the time now, for field 00 of the records the jobs write.
std::string onlineOrigin();

// <PATH>/ZIP/<name> as the tool names it.
std::string zipFolderFile(std::string_view name);

// Adds a file, without its folder, at level 9 to the archive (made when missing).
bool archiveFile(const std::string& archive, const std::string& file);

}  // namespace tool::supply
