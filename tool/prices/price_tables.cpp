#include "tool/prices/price_tables.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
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

std::pair<std::string, std::string> twoLines(std::string_view text) {
  const std::vector<std::string> lines = memoLines(text, 30);
  return {lines.empty() ? std::string() : lines[0], lines.size() < 2 ? std::string() : lines[1]};
}

std::string zipFile(std::string_view name) { return supply::zipFolderFile(name); }

}  // namespace tool::prices
