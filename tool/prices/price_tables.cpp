/*
 * Helpers shared by the price-list functions. openTable looks an alias up in the work areas and
 * answers nullptr for area 0. fitsField formats the number as the field would; on failure it logs
 * the number in std::to_chars' shortest form with the article and field. A missing or non-numeric
 * field accepts anything. twoLines wraps at 30 characters and keeps only the first two lines,
 * giving empty strings when there are fewer. zipFile delegates to the supply folder's naming.
 */
#include "tool/prices/price_tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/dbf/dbf_field.h"
#include "tool/logs.h"
#include "tool/memo_lines.h"
#include "tool/supply/supply_files.h"
#include "tool/tables.h"

namespace tool::prices {

using platform::dbf::Table;
using platform::dbf::Value;

Table* openTable(std::string_view alias) {
  platform::dbf::WorkAreas& areas = workAreas();
  const int area = areas.areaOf(alias);
  return area == 0 ? nullptr : areas.table(area);
}

bool fitsField(const Table& table, std::string_view field, double n, std::string_view article) {
  const int i = table.fieldIndex(field);
  if (i < 0) return true;
  const platform::dbf::FieldDef& f = table.field(static_cast<size_t>(i));
  if (f.type != 'N' && f.type != 'F') return true;
  std::string text;
  if (platform::dbf::formatNumericField(n, f.length, f.decimals, text)) return true;
  char shown[64];
  const std::to_chars_result written = std::to_chars(shown, shown + sizeof shown, n);
  LOGBUCH("ERROR PREISE " + base::trimBlanks(article) + " FELD " + std::string(field) + " " +
          std::string(shown, written.ptr) + " zu breit");
  return false;
}

std::pair<std::string, std::string> twoLines(std::string_view text) {
  const std::vector<std::string> lines = memoLines(text, 30);
  return {lines.empty() ? std::string() : lines[0], lines.size() < 2 ? std::string() : lines[1]};
}

std::string zipFile(std::string_view name) { return supply::zipFolderFile(name); }

}  // namespace tool::prices
