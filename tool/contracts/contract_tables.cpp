/*
 * Implements the contract helpers: dates cut to the first of their month or turned into month
 * counts, texts trimmed and lowered, and the installation id checked against the run settings.
 */
#include "tool/contracts/contract_tables.h"

#include "base/ascii.h"
#include "tool/run_settings.h"

namespace tool::contracts {

base::Date firstOfMonth(base::Date date) {
  if (date.empty()) return date;
  return base::Date::fromYmd(date.year(), date.month(), 1);
}

// An empty date gives 0; March 2026 gives 2026 * 12 + 3 = 24315, so later months always compare
// greater.
int monthNumber(base::Date date) { return date.empty() ? 0 : date.year() * 12 + date.month(); }

std::string lowerTrimmed(std::string_view text) { return base::lowerAscii(base::trimBlanks(text)); }

bool installationIs(std::initializer_list<const char*> ids) {
  for (const char* id : ids) {
    if (runSettings().CIDNR == id) return true;
  }
  return false;
}

}  // namespace tool::contracts
