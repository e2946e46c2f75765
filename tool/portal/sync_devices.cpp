// Devices of customers with a service contract, their customers and models, the models' meter
// names, and the portal devices that are no longer in the office tables.
#include <algorithm>

#include "base/ascii.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/portal/sync_run.h"
#include "tool/run_settings.h"

namespace tool::portal {

namespace {

using platform::dbf::Table;
using platform::mysql::Sql;
using FailureLog = SyncRun::FailureLog;

// Sends the office's devices to the portal as SQL changes through a SyncRun whose portal lists
// readPortal has already filled. syncDevices opens KS1000, TS1000, AZ1000 and BZ1000 and makes one
// pass over TS1000 to collect every local device and the customers of devices with TS16 above 0. A
// second pass hands each device of such a customer with kind K, F, C or E to syncDevice, which
// inserts, updates or deletes its technik row and sends its customer and model at most once per
// run. Meter names then follow for the models modelsToName picks, and portal devices absent from
// TS1000 are deleted; removeInactiveCustomers relies on the activeCustomers filled here.
int64_t whole(double number) { return static_cast<int64_t>(number); }

base::Date dateField(const Table& t, const char* name) { return base::Date::fromJulian(t.getDate(name)); }

Sql& value(Sql& sql, const Table& t, const char* field) { return DBF2SQL(sql, t.getField(field)); }

// Maps the stored number the same way the portal's numbers were mapped on reading, e.g. 6000123
// becomes 123, so both sides compare directly.
int64_t customerOf(const Table& ts) { return mappedCustomer(storedCustomer(ts)); }

// Linear search over the devices read from the portal plus those inserted in this run; second is
// the mapped customer, 0 for a device inserted here.
const std::pair<int64_t, int64_t>* portalDevice(const SyncRun& run, int64_t device) {
  for (const auto& d : run.devices) {
    if (d.first == device) return &d;
  }
  return nullptr;
}

bool isPortalCustomer(const SyncRun& run, int64_t customer) {
  return std::find(run.customers.begin(), run.customers.end(), customer) != run.customers.end();
}

void sendDevice(SyncRun& run, const Table& ts, int64_t customer) { run.change(deviceRow(run.id, ts, customer)); }

// Inserts the customer when the portal does not have it and sends it when it is new, the run is full
// or it changed within the window. A customer missing from KS1000 is left alone.
void sendCustomer(SyncRun& run, Table& ks, int64_t customer) {
  if (!seekNumber(ks, static_cast<double>(customer))) return;
  // Taken before the insert, and run.customers is not updated by it, so a customer new to the
  // portal always gets the full update below.
  const bool wasPortal = isPortalCustomer(run, customer);
  if (!wasPortal) {
    Sql insert("INSERT INTO ");
    run.table(insert, "kunden").sql(" (idnr, code) VALUES (").number(customer).sql(", ");
    // The postal code is the customer's first web code.
    insert.secret(base::trimBlanks(ks.getString("KS11"))).sql(")");
    run.change(insert);
  }
  // An existing customer is updated only in a full run or when KS03 falls within the window; an
  // empty KS03 never counts as within it.
  if (wasPortal && !run.full && !run.inWindow(dateField(ks, "KS03"))) return;
  Rights rights;
  KSRECHTE(static_cast<double>(customer), ks.getString("KS30"), rights);
  Sql sql("UPDATE ");
  run.table(sql, "kunden").sql(" SET name1=");
  value(sql, ks, "KS07").sql(", name2=");
  value(sql, ks, "KS08").sql(", strasse=");
  value(sql, ks, "KS09").sql(", plz=");
  value(sql, ks, "KS11").sql(", ort=");
  value(sql, ks, "KS12").sql(", rm=").number(int64_t{rights.rm});
  sql.sql(", zs=").number(int64_t{rights.zs}).sql(", vm=").number(int64_t{rights.vm});
  sql.sql(" WHERE idnr=").number(customer);
  run.change(sql);
}

void sendModel(SyncRun& run, const std::string& model) {
  // foundText matches by prefix, so MP C200 counts as present when MP C2000 is listed, while
  // MPC2000 does not.
  if (model.empty() || foundText(run.models, model)) return;
  Sql insert("INSERT INTO ");
  run.table(insert, "modelle").sql(" (modell) VALUES (").text(model).sql(")");
  run.change(insert, FailureLog::kResult);
  // Listed even when the insert was refused, so each model is tried at most once per run.
  run.models.push_back(model);
}

void syncDevice(SyncRun& run, Table& ts, Table& ks) {
  const int64_t device = whole(ts.getNumber("TS04"));
  const int64_t customer = customerOf(ts);
  const bool underContract = ts.getNumber("TS16") > 0;
  const std::pair<int64_t, int64_t>* onPortal = portalDevice(run, device);
  // Installation 0054 keeps only devices under contract on the portal.
  if (run.id == "0054" && !underContract) {
    if (onPortal != nullptr) {
      Sql sql("DELETE FROM ");
      run.table(sql, "technik").sql(" WHERE idnr=").number(device);
      run.change(sql);
    }
    return;
  }
  // Example: device 101 already on the portal under customer 123, TS03 long ago, incremental run:
  // nothing is sent. A new device, a changed customer, a full run or a TS03 within the window each
  // force the update.
  bool sendInFull =
      onPortal == nullptr || onPortal->second != customer || run.full || run.inWindow(dateField(ts, "TS03"));
  // The bare key row comes first so that the UPDATE built by deviceRow has a row to change; it is
  // recorded with customer 0, so another TS1000 record with the same TS04 updates it without
  // inserting again.
  if (onPortal == nullptr) {
    Sql insert("INSERT INTO ");
    run.table(insert, "technik").sql(" (idnr) VALUES (").number(device).sql(")");
    run.change(insert);
    run.devices.emplace_back(device, 0);
  }
  if (sendInFull) sendDevice(run, ts, customer);
  // Runs even when the device itself is not sent, but only for the first device of each customer
  // in the run.
  if (run.handledCustomers.insert(customer).second) sendCustomer(run, ks, customer);
  // The model step follows only devices sent in full.
  if (sendInFull) sendModel(run, portalModel(ts.getString("TS12")));
}

// Trimmed and upper-cased, so " k" counts as K; any other kind is skipped by syncDevices and its
// device neither sent nor deleted there.
bool workedKind(const Table& ts) {
  const std::string kind = base::upperAscii(base::trimBlanks(ts.getString("TS05")));
  return kind == "K" || kind == "F" || kind == "C" || kind == "E";
}

const PortalCounterName* counterRow(const SyncRun& run, const std::string& key) {
  for (const PortalCounterName& row : run.counterNames) {
    // Prefix match on model plus slot; the first matching row in read order wins.
    if (row.key.starts_with(key)) return &row;
  }
  return nullptr;
}

// The models whose meter names are sent: changed within the window, or without a first meter name on
// the portal.
std::vector<std::string> modelsToName(const SyncRun& run, Table& bz) {
  std::vector<std::string> models;
  for (bz.goTop(); !bz.eof(); bz.skip()) {
    const std::string model = portalModel(bz.getString("BZ04"));
    if (model.empty() || std::find(models.begin(), models.end(), model) != models.end()) continue;
    // A model without a z1 row is named even when BZ03 is old; run.full is not consulted, so a
    // full run does not widen the choice.
    if (run.inWindow(dateField(bz, "BZ03")) || counterRow(run, model + "z1") == nullptr) models.push_back(model);
  }
  return models;
}

void sendCounterNames(SyncRun& run, const std::string& model) {
  static constexpr const char* kSlots[] = {"z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "z9"};
  const CounterEntries names = MZTXT(0, model);
  for (size_t n = 0; n < 9; ++n) {
    const std::string name = base::trimBlanks(names[n].name);
    const PortalCounterName* row = counterRow(run, model + kSlots[n]);
    Sql sql;
    // Each slot ends in one change: insert when the portal has no row and there is a name, update
    // when both exist, delete the portal row when the name is empty; a slot with neither is
    // skipped, e.g. NEU's z2 row goes when its second name is empty.
    if (row == nullptr) {
      if (name.empty()) continue;
      sql = Sql("INSERT INTO ");
      run.table(sql, "zaehler").sql(" (modell, zid, bez) VALUES (").text(model).sql(", ");
      sql.text(kSlots[n]).sql(", ").text(name).sql(")");
    } else if (!name.empty()) {
      sql = Sql("UPDATE ");
      run.table(sql, "zaehler").sql(" SET bez=").text(name).sql(" WHERE id=").number(row->rowKey);
    } else {
      sql = Sql("DELETE FROM ");
      run.table(sql, "zaehler").sql(" WHERE id=").number(row->rowKey);
    }
    run.change(sql);
  }
}

}  // namespace

int64_t storedCustomer(const Table& ts) {
  const std::string& id = runSettings().CIDNR;
  // The installation id comes from the run settings here rather than from a SyncRun, and the
  // number is truncated to a whole one.
  return whole(ts.getNumber(id == "0054" || id == "0082" ? "TS08" : "TS07"));
}

Sql deviceRow(std::string_view installation, const Table& ts, int64_t customer) {
  const int64_t device = whole(ts.getNumber("TS04"));
  const std::string model = portalModel(ts.getString("TS12"));
  // Counters are looked up with the device number and the raw TS12, while the modell column gets
  // portalModel's form of it.
  const CounterEntries counters = MZTXT(static_cast<double>(device), ts.getString("TS12"));
  Sql sql("UPDATE ");
  sql.installationTable(installation, "technik").sql(" SET kdnr=").number(customer).sql(", name=");
  value(sql, ts, "TS09").sql(", anschrift=");
  value(sql, ts, "TS10").sql(", ort=");
  value(sql, ts, "TS11").sql(", telefon=");
  value(sql, ts, "TS17").sql(", modell=").text(model).sql(", nummer=");
  value(sql, ts, "TS13").sql(", zubehoer=");
  value(sql, ts, "TS14").sql(", standort=");
  value(sql, ts, "TS15").sql(", vertrag=");
  value(sql, ts, "TS31");
  static constexpr platform::mysql::Fragment kCounterColumns[] = {
      ", z1=", ", z2=", ", z3=", ", z4=", ", z5=", ", z6=", ", z7=", ", z8=", ", z9="};
  // Each counter keeps its own number of decimals, giving values such as 1.5 or 0.0.
  for (size_t n = 0; n < 9; ++n) sql.sql(kCounterColumns[n]).number(counters[n].value, counters[n].decimals);
  const bool noReadings = ts.getNumber("TS19") < 0 || ts.getNumber("TS20") < 0;
  // A negative TS19 or TS20 sends the empty date, read back as 0000-00-00, in place of TS63.
  sql.sql(", ldat=").date(noReadings ? base::Date() : dateField(ts, "TS63"));
  sql.sql(" WHERE idnr=").number(device);
  return sql;
}

bool syncDevices(SyncRun& run) {
  CallerArea caller;
  OfficeTable ks("KS1000", {"KS1001"}, 1);
  OfficeTable ts("TS1000");
  OfficeTable az("AZ1000", {"AZ1001"}, 1);
  OfficeTable bz("BZ1000", {"BZ1001"}, 1);
  // Returns before any change, so a missing TS1000 cannot make every portal device look gone.
  if (!ks.ok() || !ts.ok() || !az.ok() || !bz.ok()) {
    DEBBUCH("ERROR DBFOPEN MYSQLAKT");
    return false;
  }
  DEBBUCH("Abgleich Technik");
  ts->clearIndexes();
  // This pass must finish before the next: every contract customer has to be in activeCustomers
  // before any device is judged, and every device in localDevices before the deletions below.
  for (ts->goTop(); !ts->eof(); ts->skip()) {
    run.localDevices.insert(whole(ts->getNumber("TS04")));
    if (ts->getNumber("TS16") > 0) run.activeCustomers.insert(customerOf(*ts));
  }
  for (ts->goTop(); !ts->eof(); ts->skip()) {
    if (!run.activeCustomers.contains(customerOf(*ts)) || !workedKind(*ts)) continue;
    syncDevice(run, *ts, *ks);
  }
  ks.close();
  az.close();

  for (const std::string& model : modelsToName(run, *bz)) sendCounterNames(run, model);
  bz.close();
  ts.close();
  // Only devices whose number is absent from TS1000 go; one skipped above for its kind or an
  // inactive customer stays.
  for (const auto& [device, customer] : run.devices) {
    if (run.localDevices.contains(device)) continue;
    Sql sql("DELETE FROM ");
    run.table(sql, "technik").sql(" WHERE idnr=").number(device);
    run.change(sql);
  }
  return true;
}

void removeInactiveCustomers(SyncRun& run) {
  for (const int64_t customer : run.customers) {
    // Active means owning a device with TS16 above 0 in this run; customer 112233 is never
    // removed.
    if (run.activeCustomers.contains(customer) || customer == 112233) continue;
    Sql devices("DELETE FROM ");
    run.table(devices, "technik").sql(" WHERE kdnr=").number(customer);
    // The customer's devices are deleted first, and a refused delete is not logged.
    run.change(devices, FailureLog::kNone);
    // A customer who chose a web code of their own keeps the login.
    if (SQLCODE(static_cast<double>(customer))) continue;
    Sql sql("DELETE FROM ");
    run.table(sql, "kunden").sql(" WHERE idnr=").number(customer);
    run.change(sql);
  }
}

}  // namespace tool::portal
