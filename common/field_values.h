// Fields of the office application's tables read whatever type the table gives a field, as both
// programs need them: a text, a number (VAL of a character field), a date. A field the table lacks
// reads as empty, 0 or the empty date.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "platform/dbf/table.h"

namespace common {

// A value as text: a character value as it is, a number as a whole number, a date as dd.mm.yy, a
// logical value as T or F.
std::string valueText(const platform::dbf::Value& value);

// Text as the field holds it (blanks kept); a number as a whole number, a date as dd.mm.yy.
std::string fieldText(const platform::dbf::Table& table, std::string_view name);
// fieldText() without blanks on either side.
std::string fieldTrimmed(const platform::dbf::Table& table, std::string_view name);
// A number; a character field gives its leading number (VAL), anything else 0.
double fieldNumber(const platform::dbf::Table& table, std::string_view name);
// A date; a character field read as dd.mm.yy; the empty date for none.
base::Date fieldDate(const platform::dbf::Table& table, std::string_view name);

}  // namespace common
