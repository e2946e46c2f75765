// Service contracts and their bookkeeping in the office tables, the steps of job "017" and job "023":
//
//   TESTVV     extends contracts that are about to end, fixes the end of contracts marked "ENDE"
//   EKVERTRAG  the per-device cost schedule in KT1000 from financing, contracts and service calls,
//              with its helpers EKFZAZ (a call's travel charge and labour rate), TFTVZEIT and TFTVDATE
//   PVAKT      pool contracts: the pool's prices passed on to the members, the members' monthly
//              volumes summed into the pool's reading of kind "D" in AZ1000
//   AS2LK      the customer-article history in LK1000 from invoices and credit notes
//
// Each step opens its own tables shared and closes them again; a step whose tables cannot all be
// opened changes nothing. Records that cannot be locked are left for a later run. New records are
// written whole in one write, so a run that ends midway leaves a consistent state that the next run
// completes.
#pragma once

#include <string_view>

#include "base/date.h"

namespace tool::contracts {

bool TESTVV();
bool EKVERTRAG();
// With the trace flag (job "023") every volume and every counter not found is traced.
bool PVAKT(bool traceAll);
// The argument is not used; always false.
bool AS2LK(int unused);

struct CallRates {
  double travel = 0;  // travel charge of one call
  double labour = 0;  // rate of one working hour
};
// Reads prices only: articles "fz"/"ap" and "az_<kind>"/"az", customer prices, travel zones, models.
// Both 0 when one of LA1000, KP1000, OP1000, TM1000 cannot be opened.
CallRates EKFZAZ(double customer, std::string_view postCodeAndCity, std::string_view deviceKind, std::string_view model,
                 base::Date callDate);

// Whole months from the date to the first billing month of the interval after it (at least 1); 0 when
// the date is today or later.
int TFTVZEIT(int interval, base::Date date);

struct BillingValues {
  base::Date billedUntil;
  int interval = 1;
  double contract = 0;
  base::Date start;
  double serviceFlag = 0;
};
// The billing of a contract (a pool member's through its master); the defaults when the contract is
// unknown or has no interval or billed-until date.
BillingValues TFTVDATE(double contract, base::Date date);

}  // namespace tool::contracts
