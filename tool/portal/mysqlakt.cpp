// MYSQLAKT: one run of the portal synchronisation, and what its steps share.
#include "base/ascii.h"
#include "platform/clock/clock.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_connection.h"
#include "tool/portal/sync_run.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"

namespace tool::portal {

using platform::mysql::Sql;

int64_t mappedCustomer(int64_t number) { return number > 6000000 && number < 7000000 ? number - 6000000 : number; }

bool foundText(const std::vector<std::string>& list, std::string_view text) {
  for (const std::string& entry : list) {
    if (entry.starts_with(text)) return true;
  }
  return false;
}

bool SyncRun::change(const Sql& sql, FailureLog log) {
  const platform::mysql::Result r = db.run(sql);
  if (r.ok()) return true;
  if (log == FailureLog::kTrace) DEBBUCH(sql.logText());
  if (log == FailureLog::kResult) LOGBUCH(sql.logText());
  return false;
}

bool MYSQLAKT(bool fullRun) {
  const std::string id = runSettings().CIDNR;
  // The id names every portal table: without a valid one nothing can be read or sent.
  if (!platform::mysql::isInstallationId(id)) return true;
  const base::Date today = tool::today();
  platform::mysql::Connection db;
  if (!connectPortal(db)) {
    DEBBUCH("Fehler Abfrage MySql Server");
    return true;
  }
  SyncRun run(db, id);
  run.full = fullRun || today.weekday() == 1;  // Sundays send everything again
  run.windowStart = base::addDays(today, -GETINI("INTERNET", "TAGE", 3));

  readPortal(run);
  const bool devicesKnown = syncDevices(run);
  syncArticles(run);
  // Without the office's devices every customer would look inactive.
  if (devicesKnown) removeInactiveCustomers(run);
  syncFaultCodes(run);
  return true;
}

}  // namespace tool::portal
