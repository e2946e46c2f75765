// One run of a shop database import: settings, connection, reference values, then the customer and
// line passes, the closing log line and the high-water mark.
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/settings_file.h"
#include "tool/shops/shop_import.h"
#include "tool/shops/shops.h"

namespace tool::shops {

namespace {

// Each shop's section is written out, so that every key the tool reads can be found in the sources.
ShopSettings kelbrinSettings() {
  // IDNR is stored as a number and clamped to long. Its default of 0 makes the first run read
  // every line with an id above 0.
  return {GETINI("KELBRIN", "HOST", ""), GETINI("KELBRIN", "USER", ""), GETINI("KELBRIN", "CODE", ""),
          GETINI("KELBRIN", "DATA", ""), base::clampToLong(GETINI("KELBRIN", "IDNR", 0.0))};
}
// The mark is written back as decimal text, the same form GETINI reads as a number.
void storeKelbrinId(long id) { SETINI("KELBRIN", "IDNR", std::to_string(id)); }

ShopSettings quendrikSettings() {
  return {GETINI("QUENDRIK", "HOST", ""), GETINI("QUENDRIK", "USER", ""), GETINI("QUENDRIK", "CODE", ""),
          GETINI("QUENDRIK", "DATA", ""), base::clampToLong(GETINI("QUENDRIK", "IDNR", 0.0))};
}
void storeQuendrikId(long id) { SETINI("QUENDRIK", "IDNR", std::to_string(id)); }

}  // namespace

// Built once on the first call. The values are positional, so their order must match the
// declaration of ShopProfile. The line statement is split into head and tail so the last id can be
// inserted between them.
const ShopProfile& kelbrinProfile() {
  static const ShopProfile profile{
      kelbrinSettings,
      storeKelbrinId,
      "Kelbrin",
      "select id,firma,name,vorname,geburtsdatum,strasse,plz,ort,land,telefon,fax,email,freischaltung from benutzer "
      "order by id ASC",
      "select id,user_id,zeit,artnr,bezeichnung,preis,mwstsatz,rg_nr from rechnungen where id>",
      " order by id ASC",
      false,
      "K",
      20000,
      30000,
      "kel-",
      "100-Kelbrin",
      0,
      false,
      true,
      false,
      "000-Kelbrin",
      100,
      true,
  };
  return profile;
}

// Same layout as the Kelbrin profile. Any new ShopProfile field has to be added at the same
// position in both.
const ShopProfile& quendrikProfile() {
  static const ShopProfile profile{
      quendrikSettings,
      storeQuendrikId,
      "Quendrik",
      "select id,firma,name,vorname,strasse,plz,ort,land,telefon,fax,email from benutzer order by id ASC",
      "select id,user_id,zeit,artnr,bezeichnung,preis,anzahl from rechnungen where id>",
      " order by id ASC",
      true,
      "O",
      50000,
      60000,
      "que-",
      "300-Optik",
      1,
      true,
      false,
      true,
      "000-Quendrik",
      300,
      false,
  };
  return profile;
}

std::string trimmedText(const platform::mysql::Value& v) { return base::trimBlanks(v.text()); }

// Whole days only: seconds are integer-divided by 86400, so "86400" gives 1970-01-02 and "86399"
// gives 1970-01-01. Text that does not parse counts as 0, which is 1970-01-01.
base::Date UNIXTTOD(std::string_view seconds) {
  const std::string text = base::trimBlanks(seconds);
  long long s = 0;
  if (std::sscanf(text.c_str(), "%lld", &s) != 1) s = 0;
  return base::addDays(base::Date::fromYmd(1970, 1, 1), static_cast<int>(s / 86400));
}

namespace {

// A number as three digits with leading zeros.
std::string threeDigits(double n) {
  char text[32];
  // The value is rounded first, so 7.6 becomes "008". Numbers above 999 keep all their digits.
  std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(std::llround(n)));
  return text;
}

// Each table is optional: one that cannot be opened leaves its value as ReferenceValues sets it.
// The VAT rate is read only for shops with gross prices.
ReferenceValues readReferences(const ShopProfile& shop) {
  ReferenceValues refs;
  if (OfficeTable us("US1000"); us.ok())
    refs.userText = threeDigits(fieldNumber(*us, "US04")) + "-" + fieldText(*us, "US06");
  if (OfficeTable za("ZA1000"); za.ok()) {
    refs.paymentText = threeDigits(fieldNumber(*za, "ZA04")) + "-" + fieldText(*za, "ZA05");
  }
  if (shop.grossPrices) {
    if (OfficeTable md("MD1000"); md.ok()) refs.vatRate = fieldNumber(*md, "MD28");
  }
  return refs;
}

void runShop(const ShopProfile& shop) {
  const ShopSettings setup = shop.readSettings();
  const std::string& host = setup.host;
  const std::string& database = setup.database;
  // lastId starts at the stored mark, so any path that imports no lines stores the same mark back.
  const long startId = setup.lastId;
  long lastId = startId;
  RunCounts counts;

  platform::mysql::Connection server;
  platform::mysql::Settings settings;
  settings.host = host;
  settings.user = setup.user;
  settings.password = setup.password;
  const std::string name = shop.name;
  if (!server.connect(settings)) {
    DEBBUCH("ERROR " + name + " CONNECT " + host + " " + server.error());
  } else if (!server.selectDatabase(database)) {
    DEBBUCH("ERROR " + name + " DATABASE " + database + " " + server.error());
    server.close();
  } else {
    const ReferenceValues refs = readReferences(shop);
    OfficeTable kz("KZ1000", {"KZ1001", "KZ1002"}, 1, MissingIndex::kTraced);
    OfficeTable ks("KS1000", {"KS1001", "KS1002", "KS1003", "KS1004", "KS1005", "KS1006", "KS1007", "KS1008"}, 5,
                   MissingIndex::kTraced);
    const platform::mysql::Result customers = server.run(platform::mysql::Sql(shop.customerStatement));
    platform::mysql::Sql lineStatement(shop.lineStatementHead);
    // The statement becomes the head, the start id, then the tail, e.g. "... where id>1234 order
    // by id ASC".
    lineStatement.number(static_cast<int64_t>(startId)).sql(shop.lineStatementTail);
    const platform::mysql::Result lines = server.run(lineStatement);
    // Both statements run even when the other one fails. Their errors and row counts are logged
    // independently.
    if (!customers.ok()) DEBBUCH("ERROR " + name + " Kunden " + customers.message);
    if (!lines.ok()) DEBBUCH("ERROR " + name + " Artikel " + lines.message);
    DEBBUCH(name + " Kunden " + std::to_string(customers.rows.size()));
    DEBBUCH(name + " Artikel " + std::to_string(lines.rows.size()));
    if (!ks.ok()) {
      // Without the customer table nothing can be imported; the lines are read again next run.
      DEBBUCH("ERROR " + name + " DBFOPEN KS1000");
    } else {
      if (kz.ok()) {
        // customers.ok() tells the customer pass whether the read succeeded, so a failed statement
        // deletes no customers.
        importCustomers(shop, refs, customers, customers.ok(), *ks, *kz, counts);
      } else {
        DEBBUCH("ERROR " + name + " DBFOPEN KZ1000");
      }
      // The country table is closed before the line pass, which is not given it.
      kz.close();
      lastId = importLines(shop, refs, lines, startId, *ks, counts);
    }
    ks.close();
    server.close();
  }
  // The summary line is written only when something was created, updated or imported.
  if (counts.created > 0 || counts.updated > 0 || counts.positions > 0) {
    LOGBUCH(name + " Kunden Angelegt: " + std::to_string(counts.created) +
            " Update: " + std::to_string(counts.updated) + " Artikel: " + std::to_string(counts.positions));
  }
  // This runs on every path, including a failed connection, where it rewrites the unchanged start
  // id.
  shop.storeLastId(lastId);
}

}  // namespace

// The run's outcome only shows in the logs; the function always returns false.
bool KELBRIN() {
  runShop(kelbrinProfile());
  return false;
}

bool QUENDRIK() {
  runShop(quendrikProfile());
  return false;
}

}  // namespace tool::shops
