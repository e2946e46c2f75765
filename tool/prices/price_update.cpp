// PREISLISTEN and LAGERINFO: the daily price update over the three suppliers' lists.
#include <memory>
#include <vector>

#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "tool/logs.h"
#include "tool/notices.h"
#include "tool/office_table.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/settings_file.h"

namespace tool::prices {

bool PREISLISTEN(bool forced) {
  const platform::clock::DateTime now = platform::clock::processClock().now();
  const base::Date day = common::dateOf(now);
  const base::Date due = forced ? base::addDays(day, -1) : GETINI("PREISE", "DATE", base::Date{});
  const int hour = forced ? 1 : GETINI("PREISE", "TIME", 7);
  if (due.empty() || !(due < day) || now.hour < hour) {
    DEBBUCH("ERROR PREISLISTEN DATETIME");
    return false;
  }

  struct TableToOpen {
    const char* name;
    std::vector<std::string> indexes;
    int order;
  };
  const TableToOpen tablesToOpen[] = {{"MD1000", {}, 0},
                                      {"OS1000", {}, 0},
                                      {"LA1000", {"LA1004"}, 1},
                                      {"LL1000", {"LL1002"}, 1},
                                      {"BC1000", {"BC1001", "BC1002"}, 2},
                                      {"SP1000", {"SP1001", "SP1002"}, 2}};
  // Closed in reverse order of opening, which brings the work areas back as they were.
  std::vector<std::unique_ptr<OfficeTable>> tables;
  for (const TableToOpen& s : tablesToOpen) {
    tables.push_back(std::make_unique<OfficeTable>(s.name, s.indexes, s.order));
    if (!tables.back()->ok()) {
      DEBBUCH("ERROR DBFOPEN PREISLISTEN");
      while (!tables.empty()) tables.pop_back();
      return false;
    }
  }
  platform::dbf::Table& md = **tables[0];
  md.goTop();
  const double fullVat = fieldNumber(md, "MD28");
  const double reducedVat = fieldNumber(md, "MD29");

  SETINI("PREISE", "DATE", day);

  {
    // LAEK2 opens the surcharge table for every linked article; held open here, each of those opens
    // finds it in its work area instead of opening the file and its index again. Optional, as it is
    // for LAEK2.
    const OfficeTable surcharges("ZU1000", {"ZU1001"}, 1);
    if (RINGAKT(fullVat, reducedVat)) LAGERINFO("B\x81roring");
    if (ALKAAKT(fullVat, reducedVat)) LAGERINFO("Alka");
    if (SPICAKT(fullVat, reducedVat)) LAGERINFO("Spicers");
  }

  // The articles' changes were written through one by one; here they reach the disk, once a table.
  for (const auto& t : tables) (**t).commit();
  while (!tables.empty()) tables.pop_back();
  return true;
}

bool LAGERINFO(std::string_view supplier) {
  LOGBUCH(std::string(supplier) + " ARTIKEL UPDATE");
  const long user = GETINI("PREISE", "INFO", 0);
  return appendNotice(user, base::dtoc(today()) + " Achtung neue " + std::string(supplier) + " Preise!");
}

}  // namespace tool::prices
