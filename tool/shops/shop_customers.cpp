// The customer pass of a shop database import: every registered user of the shop becomes or updates a
// customer in KS1000; customers of the shop's number range that the shop no longer has are deleted.
#include <cmath>
#include <set>
#include <vector>

#include "base/ascii.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/shops/shop_import.h"

namespace tool::shops {

namespace {

using platform::dbf::Table;
using platform::dbf::Value;

// The values one shop user gives its customer record.
struct CustomerValues {
  std::string name;
  std::string company;
  std::string street;
  std::string country;
  std::string postCode;
  std::string city;
  std::string phone;
  std::string email;
  std::string fax;
};

std::string textOf(const Row& row, int column) {
  return column < 0 || static_cast<size_t>(column) >= row.size() ? std::string() : row[column].text();
}

std::string countryCode(Table& kz, const std::string& land) {
  if (seekExact(kz, Value::character(base::lowerAscii(base::trimBlanks(land))))) {
    return fieldTrimmed(kz, "KZ04");
  }
  return "DE";
}

CustomerValues valuesOf(const platform::mysql::Result& r, const Row& row, Table& kz) {
  CustomerValues v;
  const std::string vorname = base::trimBlanks(textOf(row, r.column("vorname")));
  const std::string name = textOf(row, r.column("name"));
  v.name = vorname.empty() ? name : vorname + " " + base::trimBlanks(name);
  v.company = textOf(row, r.column("firma"));
  v.street = textOf(row, r.column("strasse"));
  v.country = countryCode(kz, textOf(row, r.column("land")));
  const std::string plz = base::trimBlanks(textOf(row, r.column("plz")));
  const std::string ort = base::trimBlanks(textOf(row, r.column("ort")));
  if (plz.size() < 6) {
    v.postCode = plz;
    v.city = ort;
  } else {
    // Longer than a post code: the whole text goes in front of the city.
    v.postCode = "     ";
    v.city = plz + " " + ort;
  }
  v.phone = textOf(row, r.column("telefon"));
  v.email = textOf(row, r.column("email"));
  v.fax = textOf(row, r.column("fax"));
  return v;
}

// A stored field differs when its trimmed text does not begin with the trimmed new value (so an empty
// new value never differs).
bool differs(const Table& ks, std::string_view field, std::string_view value) {
  const std::string stored = fieldTrimmed(ks, field);
  const std::string wanted = base::trimBlanks(value);
  return !stored.starts_with(wanted);
}

std::string cutTo(const Table& ks, std::string_view field, const std::string& value) {
  const int i = ks.fieldIndex(field);
  return i < 0 ? value : value.substr(0, static_cast<size_t>(ks.field(static_cast<size_t>(i)).length));
}

bool needsRewrite(const ShopProfile& shop, const Table& ks, const CustomerValues& v) {
  return differs(ks, "KS07", v.name) || differs(ks, "KS09", cutTo(ks, "KS09", v.street)) ||
         differs(ks, "KS10", v.country) || differs(ks, "KS11", v.postCode) ||
         differs(ks, "KS12", cutTo(ks, "KS12", v.city)) || differs(ks, "KS17", cutTo(ks, "KS17", v.phone)) ||
         differs(ks, "KS18", v.email) || differs(ks, "KS19", cutTo(ks, "KS19", v.fax)) ||
         fieldText(ks, "KS13").find(shop.marker) == std::string::npos;
}

void rewrite(const ShopProfile& shop, Table& ks, const CustomerValues& v) {
  put(ks, "KS02", "AUTOIMPORT");
  put(ks, "KS03", today());
  put(ks, "KS07", v.name);
  if (shop.writesCompany) put(ks, "KS08", v.company);
  put(ks, "KS09", v.street);
  put(ks, "KS10", v.country);
  put(ks, "KS11", v.postCode);
  put(ks, "KS12", v.city);
  put(ks, "KS13", shop.marker);
  put(ks, "KS16", v.name);
  put(ks, "KS17", v.phone);
  put(ks, "KS18", v.email);
  put(ks, "KS19", v.fax);
}

void create(Table& ks, const ReferenceValues& refs, long id) {
  put(ks, "KS00", "AUTOIMPORT");
  put(ks, "KS01", today());
  put(ks, "KS04", static_cast<double>(id));
  put(ks, "KS21", refs.paymentText);
  put(ks, "KS26", refs.userText);
  put(ks, "KS30", "J");
  put(ks, "KS31", 15.0);
  put(ks, "KS32", 30.0);
  put(ks, "KS33", 45.0);
}

void deleteGone(const ShopProfile& shop, Table& ks, const std::set<long>& seen) {
  const std::string name = shop.name;
  std::vector<long> gone;
  for (ks.goTop(); !ks.eof(); ks.skip(1)) {
    const long number = std::lround(fieldNumber(ks, "KS04"));
    if (number <= shop.rangeLow || number >= shop.rangeHigh || seen.count(number) > 0) continue;
    if (fieldDate(ks, "KS34").empty()) {
      gone.push_back(number);
    } else {
      DEBBUCH(name + " Kunde " + std::to_string(number) + " " + fieldTrimmed(ks, "KS07") + " im Shop gel\x94scht!");
    }
  }
  for (long number : gone) {
    if (!seekExact(ks, Value::numeric(static_cast<double>(number))) || !ks.rlock()) continue;
    LOGBUCH(name + " Kunde " + std::to_string(number) + " " + fieldTrimmed(ks, "KS07") + " gel\x94scht!");
    ks.deleteRecord();
    ks.unlock();
  }
}

}  // namespace

void importCustomers(const ShopProfile& shop, const ReferenceValues& refs, const platform::mysql::Result& customers,
                     bool customersRead, Table& ks, Table& kz, RunCounts& counts) {
  std::set<long> seen;
  const int idColumn = customers.column("id");
  for (const Row& row : customers.rows) {
    if (idColumn < 0) break;
    const long id = static_cast<long>(row[static_cast<size_t>(idColumn)].integer());
    seen.insert(id);
    if (seekExact(ks, Value::numeric(static_cast<double>(id)))) {
      if (!ks.rlock()) continue;  // left for a later run
    } else {
      if (!appendBlank(ks)) continue;
      ++counts.created;
      create(ks, refs, id);
    }
    const CustomerValues values = valuesOf(customers, row, kz);
    if (needsRewrite(shop, ks, values)) {
      if (fieldDate(ks, "KS01") != today()) ++counts.updated;
      rewrite(shop, ks, values);
    }
    ks.unlock();
  }
  // A statement that failed read no customer: none of the shop's customers is gone for that.
  if (customersRead) deleteGone(shop, ks, seen);
}

}  // namespace tool::shops
