// What the portal functions share about the office tables (opened as tool/office_table.h opens them).
#pragma once

#include <string>
#include <string_view>

#include "platform/dbf/table.h"
#include "tool/office_table.h"

namespace tool::portal {

// Seeks a number in the table's current order; false (at EOF) when no key equals it.
bool seekNumber(platform::dbf::Table& table, double number);

// The model name as the portal keeps it: without any "*", trimmed, in upper case.
std::string portalModel(std::string_view model);

}  // namespace tool::portal
