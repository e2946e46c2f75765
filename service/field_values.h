// Fields of the office application's tables read as the print and archive processing needs them,
// whatever type the table gives a field: text, a number, a date.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/date.h"
#include "platform/dbf/table.h"

namespace service {

// A whole number without blanks ("1234", "-5"), rounded as STR rounds.
using base::wholeNumber;

// Text as the field holds it (blanks kept); a number as a whole number, a date as dd.mm.yy.
inline std::string fieldText(const platform::dbf::Table& table, std::string_view name) {
  const platform::dbf::Value v = table.getField(name);
  switch (v.type) {
    case platform::dbf::Value::Type::kCharacter: return v.text;
    case platform::dbf::Value::Type::kNumeric: return wholeNumber(v.number);
    case platform::dbf::Value::Type::kDate: return common::dtoc(common::Date::fromJulian(v.julian));
    case platform::dbf::Value::Type::kLogical: return v.logical ? "T" : "F";
  }
  return {};
}

// fieldText() without blanks on either side.
inline std::string fieldTrimmed(const platform::dbf::Table& table, std::string_view name) {
  return base::trimBlanks(fieldText(table, name));
}

// A number; a text field gives its leading number (VAL), anything else 0.
inline double fieldNumber(const platform::dbf::Table& table, std::string_view name) {
  const platform::dbf::Value v = table.getField(name);
  if (v.type == platform::dbf::Value::Type::kNumeric) {
    return v.number;
  }
  if (v.type == platform::dbf::Value::Type::kCharacter) {
    return base::val(v.text);
  }
  return 0;
}

// A date (julian day, 0 for none); a text field read as dd.mm.yy.
inline int32_t fieldDate(const platform::dbf::Table& table, std::string_view name) {
  const platform::dbf::Value v = table.getField(name);
  if (v.type == platform::dbf::Value::Type::kDate) {
    return v.julian;
  }
  if (v.type == platform::dbf::Value::Type::kCharacter) {
    return common::ctod(v.text).julian();
  }
  return 0;
}

// A date as dd.mm.yy ("  .  .  " for none).
inline std::string fieldDateText(const platform::dbf::Table& table, std::string_view name) {
  return common::dtoc(common::Date::fromJulian(fieldDate(table, name)));
}

// Seeks a document or customer number in the current order (a numeric key is found exactly).
inline bool seekNumber(platform::dbf::Table& table, double number) {
  return table.seek(platform::dbf::Value::numeric(number));
}

}  // namespace service
