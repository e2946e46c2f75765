// TAMUXIS: devices and their delivery locations into the technical-data database.
#include <cmath>
#include <cstdint>
#include <set>

#include "base/ascii.h"
#include "tool/logs.h"
#include "tool/partners/partners.h"
#include "tool/shops/office_records.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;
using platform::odbc::Statement;

namespace {

std::set<int64_t> keysOf(const Statement& query) {
  std::set<int64_t> keys;
  for (double v : SQLTAMU(query)) keys.insert(std::llround(v));
  return keys;
}

bool listed(const std::set<int64_t>& keys, double number) { return keys.count(std::llround(number)) > 0; }

// ", <column>=<value>" for a value that is sent only when not empty (a date or a text).
void setWhenFilled(Statement& s, const Value& value, void (*column)(Statement&)) {
  const bool empty = value.type == Value::Type::kDate ? value.julian == 0 : base::trimBlanks(value.text).empty();
  if (empty) return;
  column(s);
  DBF2TAMU(s, value);
}

void locationStatements(const Table& customer, const std::set<int64_t>& locations, std::vector<Statement>& out) {
  const Value number = customer.getField("KS04");
  if (!listed(locations, number.number)) {
    Statement insert("INSERT INTO Standort (kdnr) VALUES (");
    DBF2TAMU(insert, number).sql(")");
    out.push_back(std::move(insert));
  }
  Statement update("UPDATE Standort SET name1=");
  DBF2TAMU(update, customer.getField("KS07")).sql(", name2=");
  DBF2TAMU(update, customer.getField("KS08")).sql(", name3=");
  DBF2TAMU(update, customer.getField("KS06")).sql(", anschrift=");
  DBF2TAMU(update, customer.getField("KS09")).sql(", land=");
  DBF2TAMU(update, customer.getField("KS10")).sql(", plz=");
  DBF2TAMU(update, customer.getField("KS11")).sql(", ort=");
  DBF2TAMU(update, customer.getField("KS12")).sql(" WHERE kdnr=");
  DBF2TAMU(update, number);
  out.push_back(std::move(update));
}

void deviceStatements(const Table& device, Table& contracts, const std::set<int64_t>& devices,
                      std::vector<Statement>& out) {
  const Value number = device.getField("TS04");
  if (!listed(devices, number.number)) {
    Statement insert("INSERT INTO Technik (idnr) VALUES (");
    DBF2TAMU(insert, number).sql(")");
    out.push_back(std::move(insert));
  }
  Statement update("UPDATE Technik SET idre=");
  DBF2TAMU(update, device.getField("TS07")).sql(", idli=");
  DBF2TAMU(update, device.getField("TS08")).sql(", modell=");
  DBF2TAMU(update, device.getField("TS12")).sql(", nummer=");
  DBF2TAMU(update, device.getField("TS13")).sql(", standort=");
  DBF2TAMU(update, device.getField("TS15")).sql(", info=");
  DBF2TAMU(update, device.getField("TS14")).sql(", izahl=");
  DBF2TAMU(update, device.getField("TS23"));
  setWhenFilled(update, device.getField("TS24"), [](Statement& s) { s.sql(", idata="); });
  update.sql(", kzahl=");
  DBF2TAMU(update, device.getField("TS19"));
  setWhenFilled(update, device.getField("TS63"), [](Statement& s) { s.sql(", kdate="); });
  update.sql(", vertrag=");
  const double contract = device.getNumber("TS16");
  if (contract > 0 && shops::seekExact(contracts, Value::numeric(contract))) {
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
  shops::OfficeTable devices("TS1000", {}, 0);
  shops::OfficeTable contracts("TV1000", {"tv1001"}, 1);
  shops::OfficeTable customers("KS1000", {"KS1005"}, 1);
  const std::set<int64_t> knownDevices = keysOf(Statement("SELECT idnr FROM Technik"));
  const std::set<int64_t> knownLocations = keysOf(Statement("SELECT kdnr FROM Standort"));
  DEBBUCH("TAMUXIS START");
  std::vector<Statement> statements;
  if (devices && contracts && customers) {
    for (devices->goTop(); !devices->eof(); devices->skip()) {
      const double location = devices->getNumber("TS08");
      if (location > 1000000 && shops::seekExact(*customers, Value::numeric(location))) {
        locationStatements(*customers, knownLocations, statements);
      }
      deviceStatements(*devices, *contracts, knownDevices, statements);
    }
  }
  if (!statements.empty()) SQLTAMU(statements);
  customers.close();
  contracts.close();
  devices.close();
  DEBBUCH("TAMUXIS STOP");
  return true;
}

}  // namespace tool::partners
