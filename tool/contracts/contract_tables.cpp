#include "tool/contracts/contract_tables.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "platform/clock/clock.h"
#include "tool/run_settings.h"

namespace tool::contracts {

common::Date today() { return common::today(platform::clock::processClock()); }

common::Date firstOfMonth(common::Date date) {
  if (date.empty()) return date;
  return common::Date::fromYmd(date.year(), date.month(), 1);
}

int monthNumber(common::Date date) { return date.empty() ? 0 : date.year() * 12 + date.month(); }

common::Date dateOf(const platform::dbf::Table& table, std::string_view field) {
  return common::Date::fromJulian(table.getDate(field));
}

void putDate(platform::dbf::Table& table, std::string_view field, common::Date date) {
  table.putDate(field, date.julian());
}

std::string rightAligned(double n, int width) {
  const std::string text = wholeNumber(n);
  return width > static_cast<int>(text.size()) ? std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text
                                               : text;
}

std::string lowerTrimmed(std::string_view text) { return base::lowerAscii(base::trimBlanks(text)); }

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool installationIs(std::initializer_list<const char*> ids) {
  for (const char* id : ids) {
    if (runSettings().CIDNR == id) return true;
  }
  return false;
}

}  // namespace tool::contracts
