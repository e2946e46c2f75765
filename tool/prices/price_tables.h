// What the price-list functions share: the article tables by alias, texts wrapped for them.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "platform/dbf/table.h"
#include "tool/office_table.h"

namespace tool::prices {

// The open table of an alias, or nullptr when PREISLISTEN did not open it.
platform::dbf::Table* openTable(std::string_view alias);

// Whether the number fits the table's numeric field as the field stores it; when it does not, the
// result log names the supplier's article and the field, for a price list's line to be left out
// rather than end the run. A field the table lacks, or one that is not numeric, takes any number.
bool fitsField(const platform::dbf::Table& table, std::string_view field, double n, std::string_view article);

// The Spicers and BUERORING texts: one text wrapped into two lines of 30 characters.
std::pair<std::string, std::string> twoLines(std::string_view text);

// <PATH>/ZIP/<name> as the tool names it.
std::string zipFile(std::string_view name);

}  // namespace tool::prices
