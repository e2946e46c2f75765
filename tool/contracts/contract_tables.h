// Small helpers of the contract steps: today on the programs' clock, dates of fields, texts of
// numbers as the traces and keys write them.
#pragma once

#include <string>
#include <string_view>

#include "base/xbase_number.h"
#include "common/date.h"
#include "platform/dbf/table.h"

namespace tool::contracts {

common::Date today();
common::Date firstOfMonth(common::Date date);
// Months counted as year * 12 + month, for "the month of a date is later than".
int monthNumber(common::Date date);

common::Date dateOf(const platform::dbf::Table& table, std::string_view field);
void putDate(platform::dbf::Table& table, std::string_view field, common::Date date);

// "1234" for 1234; "-5" for -5, rounded as STR rounds.
using base::wholeNumber;
// The number right-aligned in width characters without decimals, as STR(n, width) writes it.
std::string rightAligned(double n, int width);
// Trimmed and in lower case.
std::string lowerTrimmed(std::string_view text);
bool beginsWith(std::string_view text, std::string_view prefix);

// An installation id among these.
bool installationIs(std::initializer_list<const char*> ids);

}  // namespace tool::contracts
