// DBF2SQL: office values into statements, always through the MySQL layer's escaping.
#include "base/ascii.h"
#include "base/date.h"
#include "tool/portal/portal.h"

namespace tool::portal {

platform::mysql::Sql& DBF2SQL(platform::mysql::Sql& sql, const platform::dbf::Value& value) {
  using Type = platform::dbf::Value::Type;
  switch (value.type) {
    case Type::kCharacter: return sql.text(base::trimBlanks(value.text));
    case Type::kNumeric: return sql.number(value.number, value.decimals);
    case Type::kLogical: return sql.logical(value.logical);
    case Type::kDate: return sql.date(base::Date::fromJulian(value.julian));
  }
  return sql;
}

}  // namespace tool::portal
