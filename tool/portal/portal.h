// The portal exchange: the maker's central MySQL database behind the web portal, where each
// installation keeps its own tables "<IDNR>_kunden", "<IDNR>_technik" and so on.
//
//   MYSQLAKT  job "009" and user request "10": brings the installation's portal tables in step with
//             the office tables (incremental, or full on request and on Sundays)
//   BZINFO, MZTXT   a model's meter names and pool rules, a device's latest readings
//   DBF2SQL   an office value as an SQL value
//   SQL2WIN, SQLCODE, KSRECHTE   web codes and rights mirrored into the helper table sql1000
//   SQLINFO   job "008" and user request "11": new portal messages into it2000, a notice to read them in
//   SETIPNR   job "010": the installation's public address into the shared table 0000_info
//   PLZ2CODE  user request "01": a customer's web code back to the postal code
//   TS2WEB    user request "04": one device's row sent at once
//   TESTDBF   at every start of the tool: the helper tables sql1000, sql2000 and it2000 made when missing
//
// Every function that works on tables selects the caller's work area again before it returns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/value.h"
#include "platform/mysql/sql.h"

namespace tool::portal {

// --- the synchronisation ---
// Always true; what it changed and what failed is in the trace log.
bool MYSQLAKT(bool fullRun);

// --- messages, address and requests ---
// Appends the portal messages above the last one stored to it2000 and, while the newest is not read
// in, creates the notice file of the first logged-on user of [INTERNET] INFO (else user 000).
void SQLINFO();
// Reports [INTERNET] ADDR with the date and time in the installation's row of 0000_info.
void SETIPNR();
// The request's lines: 1 the code, 2 the customer number, 3 the postal code. True when the portal
// changed the customer's row.
bool PLZ2CODE(const std::vector<std::string>& lines);
// The TS1000 record number as text. True when the portal took the device row.
bool TS2WEB(std::string_view recordNumber);
// False when <DAT2>/DBF/WKS1000.DBF does not exist (the tool's start ignores it).
bool TESTDBF();

// --- meter names and readings (BZ1000, AZ1000, TS1000) ---
struct PoolRule {
  std::string name;
  double addTo = 0;  // pool meter the volume is added to; 0 = none
  double factor = 0;
  double subtractFrom = 0;  // pool meter the volume is subtracted from; 0 = none
};

struct ModelCounters {
  std::vector<std::string> names;  // meters 1 to 9; empty when BZ1000 cannot be opened
  std::vector<PoolRule> rules;     // none, or rules 1 to 9
};

struct CounterEntry {
  std::string name;
  double value = 0;
  int decimals = 0;  // of the field the value was read from
};

using CounterEntries = std::array<CounterEntry, 9>;

ModelCounters BZINFO(std::string_view model);
// As BZINFO, but the names only as BZ1000 holds them: a model without names keeps them empty.
ModelCounters definedCounters(std::string_view model);
// Device 0 (or below): names only. Mode 1 takes the readings from the TS1000 record the caller stands on.
CounterEntries MZTXT(double device, std::string_view model);

// --- values for statements ---
// Appends the office value to the statement: text trimmed and sent in the Windows code page, numbers
// with their decimals, logicals as 0 or 1, dates as 'YYYY-MM-DD' (the empty date as the zero date).
platform::mysql::Sql& DBF2SQL(platform::mysql::Sql& sql, const platform::dbf::Value& value);

// --- web codes and rights in sql1000 (nothing happens when the table does not exist) ---
// Takes the portal's web code of a customer into sql1000, noting each change in sql2000. Always false.
bool SQL2WIN(double customer, std::string_view portalCode);
// True when sql1000 holds for the customer a code of more than six characters (one the customer chose).
bool SQLCODE(double customer);
struct Rights {
  int rm = 1;
  int zs = 1;
  int vm = 1;
};
// The customer's portal rights by class ("S..." gives 2, 1, 2; any other 1, 1, 1), stored in sql1000
// when the customer is there and its record can be locked. Always false.
bool KSRECHTE(double customer, std::string_view customerClass, Rights& rights);

}  // namespace tool::portal
