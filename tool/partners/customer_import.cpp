// KUNDENEW: one customer of the second data folder's wks1000 (Windows text) into KS1000.
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/partners/partners.h"
#include "tool/partners/records.h"
#include "tool/run_settings.h"
#include "tool/tables.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// Converts a wks1000 text field from code page 1252 to 850 before it is stored in KS1000.
Value windowsText(const Table& t, std::string_view field) {
  return Value::character(base::cp1252ToCp850(t.getString(field)));
}

void copyCustomer(Table& customers, const Table& from, double number) {
  // The new customer gets the marker "IMPORT", today's date and its number. LAND, PLZ, TEL and FAX
  // are copied without conversion, and KS30 to KS33 take the fixed values "J", 15, 30 and 45.
  const Fields record = {
      {"KS00", Value::character("IMPORT")}, {"KS01", Value::date(tool::today().julian())},
      {"KS04", Value::numeric(number)},     {"KS07", windowsText(from, "NAME1")},
      {"KS08", windowsText(from, "NAME2")}, {"KS09", windowsText(from, "ANSCHRIFT")},
      {"KS10", from.getField("LAND")},      {"KS11", from.getField("PLZ")},
      {"KS12", windowsText(from, "ORT")},   {"KS17", from.getField("TEL")},
      {"KS18", windowsText(from, "EMAIL")}, {"KS19", from.getField("FAX")},
      {"KS30", Value::character("J")},      {"KS31", Value::numeric(15)},
      {"KS32", Value::numeric(30)},         {"KS33", Value::numeric(45)},
  };
  appendConverted(customers, record);
}

}  // namespace

bool KUNDENEW(std::string_view customer) {
  const std::string text = base::trimBlanks(customer);
  // Non-numeric text such as "x" gives 0. The number > 0 checks below treat 0 as not found, so
  // nothing is written.
  const double number = base::val(text);
  tool::OfficeTable customers("KS1000",
                              {"KS1001", "KS1002", "KS1003", "KS1004", "KS1005", "KS1006", "KS1007", "KS1008"}, 5);
  DEBBUCH("KUNDEN NEW " + text);
  const std::optional<std::string> wks =
      platform::path::resolveExisting(platform::path::join(runSettings().CDAT2, "dbf/wks1000.dbf"));
  bool added = false;
  if (!customers.ok() || !wks) {
    DEBBUCH("KUNDEN NEW ERROR OPEN");
  } else {
    // A number already in KS1000 is never overwritten. For example, 1000001 only produces "KUNDEN
    // KS ERROR".
    if (number > 0 && tool::seekExact(*customers, Value::numeric(number))) {
      DEBBUCH("KUNDEN KS ERROR");
    } else {
      const ReadOnlyTable source(*wks, "WKS1000", "idnr");
      if (source.table() != nullptr && number > 0 && tool::seekExact(*source.table(), Value::numeric(number))) {
        copyCustomer(*customers, *source.table(), number);
        added = true;
      } else {
        DEBBUCH("KUNDEN WKS ERROR");
      }
    }
  }
  // KS1000 is closed on every path, including a failed open, before the end trace.
  customers.close();
  DEBBUCH("KUNDEN NEW ENDE");
  return added;
}

}  // namespace tool::partners
