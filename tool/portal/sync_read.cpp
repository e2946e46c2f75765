// The first step of a run: every portal table the run compares with, read once into memory. A read
// that fails leaves its list empty, so that nothing of that table is deleted in the run.
#include "base/ascii.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/portal/sync_run.h"

namespace tool::portal {

namespace {

using platform::mysql::Result;
using platform::mysql::Sql;

// Fills the portal lists of a SyncRun from seven SELECTs, each announced in the trace before it
// runs: counter names, devices, customers, models, articles, model links and fault codes. Customer
// numbers are mapped and model names upper-cased as they are read, so later steps compare them
// with the office's values directly.
std::string upperTrimmed(const platform::mysql::Value& v) { return base::upperAscii(base::trimBlanks(v.text())); }

Result query(SyncRun& run, const char* announce, Sql sql) {
  DEBBUCH(announce);
  return run.db.run(sql);
}

}  // namespace

void readPortal(SyncRun& run) {
  Sql sql;
  // The key joins the upper-cased, trimmed model with the trimmed slot, e.g. "mp c2000 " and "z1"
  // give MP C2000z1, the form counterRow searches by prefix.
  Result r = query(run, "Abfrage Modellzaehler", run.table(sql = Sql("SELECT id, modell, zid FROM "), "zaehler"));
  for (const auto& row : r.rows) {
    run.counterNames.push_back({row[0].integer(), upperTrimmed(row[1]) + base::trimBlanks(row[2].text())});
  }
  r = query(run, "Abfrage Technik", run.table(sql = Sql("SELECT idnr, kdnr FROM "), "technik"));
  // Each device is paired with its mapped customer so that syncDevice can tell a device that moved
  // to another customer.
  for (const auto& row : r.rows) run.devices.emplace_back(row[0].integer(), mappedCustomer(row[1].integer()));

  r = query(run, "Abfrage Kunde", run.table(sql = Sql("SELECT idnr, code FROM "), "kunden"));
  for (const auto& row : r.rows) {
    run.customers.push_back(mappedCustomer(row[0].integer()));
    // Each web code is mirrored to the office through SQL2WIN with the unmapped number as read.
    SQL2WIN(row[0].number(), row[1].text());
  }
  r = query(run, "Abfrage Modell", run.table(sql = Sql("SELECT modell FROM "), "modelle"));
  for (const auto& row : r.rows) run.models.push_back(base::upperAscii(row[0].text()));

  r = query(run, "Abfrage Artikel", run.table(sql = Sql("SELECT id FROM "), "artikel"));
  for (const auto& row : r.rows) run.articles.push_back(row[0].integer());

  r = query(run, "Abfrage Modell-Artikel", run.table(sql = Sql("SELECT id, modell, idnr FROM "), "ersetzung"));
  for (const auto& row : r.rows) {
    // Links start unconfirmed.
    run.links.push_back({row[0].integer(), base::upperAscii(row[1].text()), row[2].integer(), false});
  }
  r = query(run, "Abfrage Fehler", run.table(sql = Sql("SELECT idnr FROM "), "fehler"));
  for (const auto& row : r.rows) run.faults.push_back(row[0].integer());
}

}  // namespace tool::portal
