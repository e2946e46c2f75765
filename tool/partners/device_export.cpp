// TAMUXIS: devices and their delivery locations into the technical-data database.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <set>

#include "base/ascii.h"
#include "base/sql_fragment.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/partners/partners.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;
using platform::odbc::Statement;

namespace {

// Runs the query and keeps its values rounded to whole numbers, so keys read as doubles compare
// exactly. Duplicates collapse in the set.
std::set<int64_t> keysOf(const Statement& query) {
  std::set<int64_t> keys;
  for (double v : SQLTAMU(query)) keys.insert(std::llround(v));
  return keys;
}

// Rounds the same way as keysOf, so 1000005.0 and 1000004.9999 both match the key 1000005.
bool listed(const std::set<int64_t>& keys, double number) { return keys.count(std::llround(number)) > 0; }

// ", <column>=<value>" for a value that is sent only when not empty (a date or a text).
void setWhenFilled(Statement& s, const Value& value, void (*column)(Statement&)) {
  // A date counts as empty at julian day 0, any other value when its text is blank. Empty values
  // add no assignment, so the stored column keeps its value.
  const bool empty = value.type == Value::Type::kDate ? value.julian == 0 : base::trimBlanks(value.text).empty();
  if (empty) return;
  column(s);
  DBF2TAMU(s, value);
}

// "INSERT INTO <table> (<key>) VALUES (<number>)", ahead of the update, for a record the database lacks.
void insertWhenNew(Statement insert, const Value& number, const std::set<int64_t>& known, std::vector<Statement>& out) {
  // A known key skips only the INSERT. The caller adds the UPDATE for every record either way.
  if (listed(known, number.number)) return;
  DBF2TAMU(insert, number).sql(")");
  out.push_back(std::move(insert));
}

// One column of an UPDATE: "<column>=" (after ", " where others came before) and the field it takes.
struct Column {
  base::SqlFragment assign;
  std::string_view field;
};

// Each assign fragment carries its own leading ", ", so the first column in every list must come
// without one.
void putColumns(Statement& s, const Table& t, std::initializer_list<Column> columns) {
  for (const Column& c : columns) DBF2TAMU(s.sql(c.assign), t.getField(c.field));
}

void locationStatements(const Table& customer, const std::set<int64_t>& locations, std::vector<Statement>& out) {
  // KS04 is the key of the Standort row, compared against the kdnr values read before the run.
  const Value number = customer.getField("KS04");
  insertWhenNew(Statement("INSERT INTO Standort (kdnr) VALUES ("), number, locations, out);
  Statement update("UPDATE Standort SET ");
  putColumns(update, customer,
             {{"name1=", "KS07"},
              {", name2=", "KS08"},
              {", name3=", "KS06"},
              {", anschrift=", "KS09"},
              {", land=", "KS10"},
              {", plz=", "KS11"},
              {", ort=", "KS12"}});
  update.sql(" WHERE kdnr=");
  DBF2TAMU(update, number);
  out.push_back(std::move(update));
}

void deviceStatements(const Table& device, Table& contracts, const std::set<int64_t>& devices,
                      std::vector<Statement>& out) {
  // TS04 is the key of the Technik row, compared against the idnr values read before the run.
  const Value number = device.getField("TS04");
  insertWhenNew(Statement("INSERT INTO Technik (idnr) VALUES ("), number, devices, out);
  Statement update("UPDATE Technik SET ");
  putColumns(update, device,
             {{"idre=", "TS07"},
              {", idli=", "TS08"},
              {", modell=", "TS12"},
              {", nummer=", "TS13"},
              {", standort=", "TS15"},
              {", info=", "TS14"},
              {", izahl=", "TS23"}});
  setWhenFilled(update, device.getField("TS24"), [](Statement& s) { s.sql(", idata="); });
  // kzahl is always sent, even when it is zero.
  update.sql(", kzahl=");
  DBF2TAMU(update, device.getField("TS19"));
  setWhenFilled(update, device.getField("TS63"), [](Statement& s) { s.sql(", kdate="); });
  // vertrag takes TV05 when TS16 names a contract found in TV1000, and TS31 otherwise. von, bis,
  // betrag and service are set only in the first case. For example, the test's contract 99 is not
  // found, so vertrag is 'WV-2'.
  update.sql(", vertrag=");
  const double contract = device.getNumber("TS16");
  // The lookup moves the contracts record pointer, and the TV fields below are read from the
  // record it lands on.
  if (contract > 0 && tool::seekExact(contracts, Value::numeric(contract))) {
    DBF2TAMU(update, contracts.getField("TV05"));
    setWhenFilled(update, contracts.getField("TV13"), [](Statement& s) { s.sql(", von="); });
    setWhenFilled(update, contracts.getField("TV14"), [](Statement& s) { s.sql(", bis="); });
    update.sql(", betrag=");
    DBF2TAMU(update, contracts.getField("TV15")).sql(", service=");
    DBF2TAMU(update, contracts.getField("TV17"));
  } else {
    DBF2TAMU(update, device.getField("TS31"));
  }
  update.sql(" WHERE idnr=");
  DBF2TAMU(update, number);
  out.push_back(std::move(update));
}

}  // namespace

bool TAMUXIS() {
  // TS1000 is opened without an index and walked in record order.
  tool::OfficeTable devices("TS1000", {}, 0);
  tool::OfficeTable contracts("TV1000", {"tv1001"}, 1, MissingIndex::kTraced);
  tool::OfficeTable customers("KS1000", {"KS1005"}, 1, MissingIndex::kTraced);
  // Existing keys are read once before the loop, and keys inserted during the run are not added. A
  // location shared by two devices therefore gets a second INSERT; the test expects it to fail
  // with a duplicate entry.
  const std::set<int64_t> knownDevices = keysOf(Statement("SELECT idnr FROM Technik"));
  const std::set<int64_t> knownLocations = keysOf(Statement("SELECT kdnr FROM Standort"));
  DEBBUCH("TAMUXIS START");
  std::vector<Statement> statements;
  if (devices.ok() && contracts.ok() && customers.ok()) {
    for (devices->goTop(); !devices->eof(); devices->skip()) {
      const double location = devices->getNumber("TS08");
      // Only location numbers above 1000000 that are found in KS1000 are exported, so 1000000
      // itself is excluded.
      if (location > 1000000 && tool::seekExact(*customers, Value::numeric(location))) {
        locationStatements(*customers, knownLocations, statements);
      }
      // Each device's statements follow those of its location in the list, so a new Standort row
      // comes before the device that refers to it.
      deviceStatements(*devices, *contracts, knownDevices, statements);
    }
  }
  // All statements are sent together after the loop, and only when there are any.
  if (!statements.empty()) SQLTAMU(statements);
  customers.close();
  contracts.close();
  devices.close();
  DEBBUCH("TAMUXIS STOP");
  // Returns true on every path, including missing tables and failed statements.
  return true;
}

}  // namespace tool::partners
