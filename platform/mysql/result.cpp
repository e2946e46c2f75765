/*
 * Turns the server's column texts into the numbers, dates and logicals the jobs read, and finds
 * columns by name. A NULL, a date asked for as a number, or an unreadable date gives 0 or the
 * empty date instead of failing.
 */
#include "platform/mysql/result.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/xbase_number.h"

namespace platform::mysql {

double Value::number() const {
  if (kind_ == Kind::kNull || kind_ == Kind::kDate) return 0;
  return base::val(text_);
}

int64_t Value::integer() const { return base::clampToLong(number()); }

base::Date Value::date() const {
  // Only text with dashes at offsets 4 and 7 is read, as fields of width 4, 2 and 2 at offsets 0,
  // 5 and 8; any other shape gives the empty date.
  if (kind_ != Kind::kDate || text_.size() < 10 || text_[4] != '-' || text_[7] != '-') return {};
  const auto field = [&](size_t at, size_t n) { return std::atoi(text_.substr(at, n).c_str()); };
  return base::Date::fromYmd(field(0, 4), field(5, 2), field(8, 2));
}

bool Value::logical() const { return number() != 0; }

int Result::column(std::string_view name) const {
  // Both sides are lowered in ASCII only, and the first column that matches wins.
  const std::string wanted = base::lowerAscii(name);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (base::lowerAscii(columns[i].name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform::mysql
