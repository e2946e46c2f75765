// Small helpers of the contract steps: months of dates, texts, the installation.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "base/xbase_number.h"
#include "platform/dbf/table.h"
#include "tool/office_table.h"

namespace tool::contracts {

base::Date firstOfMonth(base::Date date);
// Months counted as year * 12 + month, for "the month of a date is later than".
int monthNumber(base::Date date);

// Trimmed and in lower case.
std::string lowerTrimmed(std::string_view text);

// An installation id among these.
bool installationIs(std::initializer_list<const char*> ids);

}  // namespace tool::contracts
