// Fields of the office application's tables read as the print and archive processing needs them,
// whatever type the table gives a field: text, a number, a date (the readers both programs share).
#pragma once

#include <string>
#include <string_view>

#include "base/xbase_number.h"
#include "common/field_values.h"
#include "platform/dbf/table.h"

namespace service {

using base::wholeNumber;
using common::fieldDate;
using common::fieldNumber;
using common::fieldText;
using common::fieldTrimmed;

// A date as dd.mm.yy ("  .  .  " for none).
inline std::string fieldDateText(const platform::dbf::Table& table, std::string_view name) {
  return base::dtoc(fieldDate(table, name));
}

// Seeks a document or customer number in the current order (a numeric key is found exactly).
inline bool seekNumber(platform::dbf::Table& table, double number) {
  return table.seek(platform::dbf::Value::numeric(number));
}

}  // namespace service
