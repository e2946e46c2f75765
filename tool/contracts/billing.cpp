// TFTVZEIT and TFTVDATE: billing periods of a contract.
#include "base/xbase_number.h"
#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/portal/portal_tables.h"

namespace tool::contracts {

namespace {

using base::Date;

// A period ends on the first day of a billing month: every month for monthly billing and for any
// interval the office does not know.
bool billingMonth(int interval, int month) {
  switch (interval) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 12: return (month - 1) % interval == 0;
    default: return true;
  }
}

}  // namespace

int TFTVZEIT(int interval, Date date) {
  if (date.empty() || !(today() > date)) return 0;
  int months = 0;
  do {
    ++months;
    date = base::addMonths(date, 1);
  } while (!billingMonth(interval, date.month()));
  return months;
}

BillingValues TFTVDATE(double contract, Date date) {
  CallerArea caller;
  BillingValues values;
  values.billedUntil = firstOfMonth(date);
  if (contract <= 0) return values;
  OfficeTable tv("TV1000", {"TV1001", "TV1003"}, 1);
  if (!tv.ok()) return values;
  tv->setOrder(1);
  if (!portal::seekNumber(*tv, contract)) return values;
  const std::string group = tv->getString("TV05");
  if (group.starts_with("POOL")) {
    // A pool member is billed through its master contract.
    const std::string master = group.substr(0, 12) + "-000";
    tv->setOrder(2);
    if (!tv->seek(master) || !tv->getString("TV05").starts_with(master)) return values;
  }
  const Date billed = fieldDate(*tv, "TV29");
  const int interval = base::clampToInt(tv->getNumber("TV16"));
  if (interval == 0 || billed.empty()) return values;
  values.billedUntil = !date.empty() && date < billed ? base::addMonths(firstOfMonth(date), -1) : billed;
  // An interval the office does not know bills monthly; a period of no months would never end.
  values.interval = interval == 2 || interval == 3 || interval == 4 || interval == 6 || interval == 12 ? interval : 1;
  values.contract = tv->getNumber("TV04");
  values.start = fieldDate(*tv, "TV13");
  values.serviceFlag = tv->getNumber("TV17");
  return values;
}

}  // namespace tool::contracts
