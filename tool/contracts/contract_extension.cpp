// TESTVV: contracts about to end are extended by twelve months; a contract marked "ENDE dd.mm.yy"
// gets that end date instead.
#include "base/xbase_number.h"
#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/logs.h"
#include "tool/portal/portal_tables.h"
#include "tool/settings_file.h"

namespace tool::contracts {

namespace {

using base::Date;
using platform::dbf::Table;

void traceChange(const Table& tv, int kind, Date before, Date after) {
  DEBBUCH("Vertragsverl\xE4ngerung " + wholeNumber(tv.getNumber("TV04")) + " Typ " + std::to_string(kind) + " " +
          base::dtoc(before) + " -> " + base::dtoc(after));
}

// Twelve months more: on the extension months while they stay below 100, else on the term, else the
// start moves on. The end follows from start and months.
void extend(Table& tv) {
  const Date before = fieldDate(tv, "TV14");
  const double term = tv.getNumber("TV12");
  const double extension = tv.getNumber("TV48");
  int kind = 3;
  if (extension + 12 < 100) {
    tv.putNumber("TV48", extension + 12);
    kind = 1;
  } else if (term + 12 < 100) {
    tv.putNumber("TV12", term + 12);
    kind = 2;
  } else {
    put(tv, "TV13", base::addMonths(fieldDate(tv, "TV13"), 12));
  }
  const Date after =
      base::addMonths(fieldDate(tv, "TV13"), base::clampToInt(tv.getNumber("TV12") + tv.getNumber("TV48")));
  put(tv, "TV14", after);
  tv.unlock();
  traceChange(tv, kind, before, after);
}

}  // namespace

bool TESTVV() {
  CallerArea caller;
  const int days = GETINI("SONSTIGE", "SET1", 0);
  OfficeTable tv("TV1000", {"TV1001", "TV1002", "TV1003"}, 1);
  if (!tv.ok()) return false;
  const Date now = today();
  for (tv->goTop(); !tv->eof(); tv->skip()) {
    const std::string origin = tv->getString("TV00");
    const Date end = fieldDate(*tv, "TV14");
    const bool fixedEnd = origin.starts_with("ENDE");
    if (!fixedEnd) {
      // Without an end or a start there is nothing to extend from: the new end would be empty and the
      // contract extended again on every run.
      if (end.empty() || fieldDate(*tv, "TV13").empty()) continue;
      if (now > base::addDays(end, -days) && tv->rlock()) extend(*tv);
      continue;
    }
    // "ENDE dd.mm.yy": a text that is no date leaves the end as it is.
    const Date wanted = base::ctod(origin.size() > 5 ? std::string_view(origin).substr(5, 8) : std::string_view());
    if (wanted.empty() || wanted == end || !tv->rlock()) continue;
    put(*tv, "TV14", wanted);
    tv->unlock();
    traceChange(*tv, 4, end, wanted);
  }
  return false;
}

}  // namespace tool::contracts
