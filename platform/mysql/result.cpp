#include "platform/mysql/result.h"

#include <cmath>
#include <cstdlib>

#include "base/ascii.h"

namespace platform::mysql {

double Value::number() const {
  if (kind_ == Kind::kNull || kind_ == Kind::kDate) return 0;
  // strtod would also read hexadecimal, "inf" and "nan": only sign, digits and one decimal point count.
  size_t i = text_.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  const size_t start = i;
  if (text_[i] == '+' || text_[i] == '-') ++i;
  bool digits = false;
  while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i, digits = true;
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i, digits = true;
  }
  if (!digits) return 0;
  return std::strtod(text_.substr(start, i - start).c_str(), nullptr);
}

int64_t Value::integer() const {
  const double n = std::trunc(number());
  if (n >= 9.2e18) return INT64_MAX;
  if (n <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(n);
}

common::Date Value::date() const {
  if (kind_ != Kind::kDate || text_.size() < 10 || text_[4] != '-' || text_[7] != '-') return {};
  const auto field = [&](size_t at, size_t n) { return std::atoi(text_.substr(at, n).c_str()); };
  return common::Date::fromYmd(field(0, 4), field(5, 2), field(8, 2));
}

bool Value::logical() const { return number() != 0; }

int Result::column(std::string_view name) const {
  const std::string wanted = base::lowerAscii(name);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (base::lowerAscii(columns[i].name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform::mysql
