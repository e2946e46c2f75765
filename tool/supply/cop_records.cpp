/*
 * Turns named field inputs into values of an office table's own fields, then writes them in one
 * append or one locked change. Every input is checked against its field before anything is
 * written. valuesFor gives up on the first number that does not fit, so a record never gets only
 * part of the fields. Fields the table lacks are skipped, and so are fields that are neither
 * character nor numeric.
 */
#include "tool/supply/cop_records.h"

#include <charconv>
#include <optional>

#include "base/xbase_number.h"
#include "platform/dbf/dbf_field.h"
#include "tool/logs.h"

namespace tool::supply {

using platform::dbf::FieldDef;
using platform::dbf::Table;
using platform::dbf::Value;

namespace {

std::string digitsOf(double n) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  return std::string(text, end);
}

// The value a field takes; nothing when a number does not fit it.
std::optional<Value> valueFor(const FieldDef& field, const FieldInput& input) {
  if (field.type == 'N' || field.type == 'F') {
    const double n =
        std::holds_alternative<double>(input) ? std::get<double>(input) : base::val(std::get<std::string>(input));
    std::string shown;
    // The formatted text only serves as a width check. The stored value is the number itself, and
    // a number needing more than the field's length at its decimals is refused.
    if (!platform::dbf::formatNumericField(n, field.length, field.decimals, shown)) {
      DEBBUCH("ERROR FELD " + field.name + " " + digitsOf(n) + " zu breit");
      return std::nullopt;
    }
    return Value::numeric(n);
  }
  std::string text =
      std::holds_alternative<double>(input) ? digitsOf(std::get<double>(input)) : std::get<std::string>(input);
  // Character fields are never refused: text is cut to the field length, and a number such as 17
  // becomes "17" first.
  if (text.size() > static_cast<size_t>(field.length)) text.resize(static_cast<size_t>(field.length));
  return Value::character(std::move(text));
}

// The values of the fields the table has; nothing when one does not fit.
std::optional<std::vector<std::pair<std::string, Value>>> valuesFor(const Table& table, const Fields& fields) {
  std::vector<std::pair<std::string, Value>> values;
  for (const auto& [name, input] : fields) {
    const int i = table.fieldIndex(name);
    if (i < 0) continue;
    const FieldDef& field = table.field(static_cast<size_t>(i));
    // Date, logical and any other field type is skipped without a check.
    if (field.type != 'C' && field.type != 'N' && field.type != 'F') continue;
    std::optional<Value> value = valueFor(field, input);
    // One misfit drops the whole list, so addRecord and changeRecord write nothing.
    if (!value) return std::nullopt;
    values.emplace_back(name, std::move(*value));
  }
  return values;
}

}  // namespace

bool addRecord(const OfficeTable& table, const Fields& fields) {
  const auto values = valuesFor(*table, fields);
  // The append is tried only when every value fitted.
  return values && table.appendRecord(*values);
}

bool changeRecord(Table& table, const Fields& fields) {
  const auto values = valuesFor(table, fields);
  return values && changeLocked(table, *values);
}

}  // namespace tool::supply
