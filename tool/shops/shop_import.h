// Inside the shop database imports (KELBRIN and QUENDRIK): the points in which the two shops differ,
// and the steps of one run. Not for other folders.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/sql_fragment.h"
#include "platform/dbf/table.h"
#include "platform/mysql/mysql.h"

namespace tool::shops {

// The settings of one shop ([KELBRIN] or [QUENDRIK]).
struct ShopSettings {
  std::string host;
  std::string user;
  std::string password;  // never logged
  std::string database;
  long lastId = 0;  // IDNR: the id of the last invoice line imported
};

struct ShopProfile {
  ShopSettings (*readSettings)();
  void (*storeLastId)(long id);
  const char* name;  // "Kelbrin": trace and log lines begin with it
  base::SqlFragment customerStatement;
  base::SqlFragment lineStatementHead;  // the high-water mark follows as a whole number
  base::SqlFragment lineStatementTail;
  bool writesCompany;  // KS08 from firma
  const char* marker;  // KS13
  long rangeLow;       // customers above this and below rangeHigh are the shop's
  long rangeHigh;
  const char* articlePrefix;
  const char* groupText;   // LA09, LA10, AP20
  int taxClass;            // LA26
  bool grossPrices;        // preis is gross; net from MD28
  bool invoices;           // lines with an invoice number go to invoices
  bool quantities;         // anzahl is the quantity (else 1)
  const char* branchText;  // AS32
  int branchNumber;        // AS33, AS41
  bool setsLastInvoice;    // KS34 from new invoices
};

const ShopProfile& kelbrinProfile();
const ShopProfile& quendrikProfile();

// The office values every new customer and document takes.
struct ReferenceValues {
  std::string userText;     // US04 as three digits, "-", US06
  std::string paymentText;  // ZA04 as three digits, "-", ZA05
  double vatRate = 0;       // MD28 (QUENDRIK)
};

// What one run counts for its closing log line.
struct RunCounts {
  long created = 0;
  long updated = 0;
  long positions = 0;
};

using Row = std::vector<platform::mysql::Value>;

// The customer pass and the deletion pass on KS1000 (order KS1005) with KZ1000 (order KZ1001).
// With customersRead false (the statement failed) no customer of the shop counts as gone.
void importCustomers(const ShopProfile& shop, const ReferenceValues& refs, const platform::mysql::Result& customers,
                     bool customersRead, platform::dbf::Table& ks, platform::dbf::Table& kz, RunCounts& counts);

// The line pass. Answers the id of the last line worked through (lastId when none was): a line that
// cannot be worked for want of a lock ends the pass before it, so that it is read again next run.
long importLines(const ShopProfile& shop, const ReferenceValues& refs, const platform::mysql::Result& lines,
                 long lastId, platform::dbf::Table& ks, RunCounts& counts);

// The text of a value cut at its trailing blanks.
std::string trimmedText(const platform::mysql::Value& v);

}  // namespace tool::shops
