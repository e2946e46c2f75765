/*
 * Reads table fields whatever their stored type. Each reader first checks fieldIndex, so a missing
 * field gives empty text, 0 or the empty date without calling getField.
 */
#include "common/field_values.h"

#include "base/ascii.h"
#include "base/xbase_number.h"

namespace common {

using base::Date;
using platform::dbf::Table;
using platform::dbf::Value;

std::string valueText(const Value& v) {
  switch (v.type) {
    // A numeric value becomes whole-number text through base::wholeNumber.
    case Value::Type::kNumeric: return base::wholeNumber(v.number);
    case Value::Type::kDate: return base::dtoc(Date::fromJulian(v.julian));
    case Value::Type::kLogical: return v.logical ? "T" : "F";
    // Character values leave the switch and return their text unchanged.
    case Value::Type::kCharacter: break;
  }
  return v.text;
}

std::string fieldText(const Table& table, std::string_view name) {
  return table.fieldIndex(name) < 0 ? std::string() : valueText(table.getField(name));
}

std::string fieldTrimmed(const Table& table, std::string_view name) { return base::trimBlanks(fieldText(table, name)); }

double fieldNumber(const Table& table, std::string_view name) {
  if (table.fieldIndex(name) < 0) return 0;
  const Value v = table.getField(name);
  if (v.type == Value::Type::kNumeric) return v.number;
  // A character field gives its leading number through base::val.
  if (v.type == Value::Type::kCharacter) return base::val(v.text);
  // Logical and date fields give 0.
  return 0;
}

Date fieldDate(const Table& table, std::string_view name) {
  if (table.fieldIndex(name) < 0) return {};
  const Value v = table.getField(name);
  if (v.type == Value::Type::kDate) return Date::fromJulian(v.julian);
  // Text is parsed by base::ctod; logical and numeric fields give the empty date.
  if (v.type == Value::Type::kCharacter) return base::ctod(v.text);
  return {};
}

}  // namespace common
