// The small portal changes: the installation's public address (SETIPNR), a customer's web code back
// to the postal code (PLZ2CODE, request "01") and one device's row at once (TS2WEB, request "04").
#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_connection.h"
#include "tool/portal/portal_tables.h"
#include "tool/portal/sync_run.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"

namespace tool::portal {

using platform::mysql::Sql;

void SETIPNR() {
  const std::string id = runSettings().CIDNR;
  const std::string address = GETINI("INTERNET", "ADDR", "");
  if (base::trimBlanks(id).empty() || address.empty()) {
    DEBBUCH("Fehler Idnr " + id + " Ip " + address);
    return;
  }
  platform::mysql::Connection db;
  if (!connectPortal(db)) {
    DEBBUCH("Fehler Vesparin MySql Server");
    return;
  }
  const platform::clock::DateTime now = platform::clock::processClock().now();
  Sql sql("UPDATE `0000_info` SET ipnr=");
  DBF2SQL(sql, platform::dbf::Value::character(address)).sql(", `date`=").date(common::dateOf(now));
  sql.sql(", `time`=").text(common::timeText(now)).sql(" WHERE idnr=");
  DBF2SQL(sql, platform::dbf::Value::character(id));
  if (!db.run(sql).ok()) DEBBUCH(sql.logText());
}

bool PLZ2CODE(const std::vector<std::string>& lines) {
  const std::string id = runSettings().CIDNR;
  if (base::trimBlanks(id).empty() || lines.size() < 3) return false;
  // An empty web code would open the customer's login to anyone.
  const std::string postalCode = base::trimBlanks(lines[2]);
  if (postalCode.empty()) return false;
  platform::mysql::Connection db;
  if (!connectPortalDatabase(db)) return false;
  Sql sql("UPDATE ");
  sql.installationTable(id, "kunden").sql(" SET plz=");
  DBF2SQL(sql, platform::dbf::Value::character(postalCode)).sql(", code=").secret(postalCode);
  // The customer number from the request reaches the statement only as a plain number.
  sql.sql(" WHERE idnr=").number(std::string_view(lines[1]));
  const platform::mysql::Result r = db.run(sql);
  if (!r.ok()) {
    DEBBUCH(sql.logText());
    return false;
  }
  // A customer the portal does not have kept no code: not set.
  return r.affectedRows > 0;
}

bool TS2WEB(std::string_view recordNumber) {
  const std::string id = runSettings().CIDNR;
  platform::mysql::Connection db;
  if (base::trimBlanks(id).empty() || !connectPortalDatabase(db)) return false;
  CallerArea caller;
  // The meter tables stay open with their indexes for the readings and meter names.
  OfficeTable az("AZ1000", {"AZ1001"}, 1);
  OfficeTable bz("BZ1000", {"BZ1001"}, 1);
  OfficeTable ts("TS1000");
  if (!az.ok() || !bz.ok() || !ts.ok()) {
    DEBBUCH("ERROR DBFOPEN TS2WEB");
    return false;
  }
  const double record = base::val(recordNumber);
  if (record < 1 || record > ts->lastRec()) return false;
  ts->gotoRecord(static_cast<uint32_t>(record));
  if (ts->eof()) return false;

  // The customer number as stored: the request sends what the office holds.
  const Sql sql = deviceRow(id, *ts, storedCustomer(*ts));
  const platform::mysql::Result r = db.run(sql);
  if (!r.ok()) {
    LOGBUCH(sql.logText());
    return false;
  }
  if (runSettings().NTEST > 1) DEBBUCH("MYSQL -> " + sql.logText());
  // A device the portal does not have was not updated.
  return r.affectedRows > 0;
}

}  // namespace tool::portal
