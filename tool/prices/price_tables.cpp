#include "tool/prices/price_tables.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "platform/clock/clock.h"
#include "tool/memo_lines.h"
#include "tool/supply/office_table.h"
#include "tool/tables.h"

namespace tool::prices {

using platform::dbf::Table;
using platform::dbf::Value;

Table* openTable(std::string_view alias) {
  platform::dbf::WorkAreas& areas = workAreas();
  const int area = areas.areaOf(alias);
  return area == 0 ? nullptr : areas.table(area);
}

double numberOf(const Table& t, std::string_view field) {
  const int i = t.fieldIndex(field);
  if (i >= 0 && t.field(static_cast<size_t>(i)).type == 'C')
    return supply::valueOf(base::trimBlanks(t.getString(field)));
  return t.getNumber(field);
}

std::string str7(double n) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.0f", n);
  return text;
}

std::string plainNumber(double n) {
  char text[64];
  if (n == std::floor(n) && std::fabs(n) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", n);
  } else {
    std::snprintf(text, sizeof text, "%.2f", n);
  }
  return text;
}

void putText(Table& t, std::string_view field, std::string_view text) {
  const int i = t.fieldIndex(field);
  if (i < 0) return;
  const char type = t.field(static_cast<size_t>(i)).type;
  if (type == 'N' || type == 'F') {
    t.putField(field, Value::numeric(supply::valueOf(text)));
  } else if (type == 'C' || type == 'M') {
    t.putField(field, Value::character(std::string(text)));
  }
}

void putNumber(Table& t, std::string_view field, double n) {
  const int i = t.fieldIndex(field);
  if (i < 0) return;
  const char type = t.field(static_cast<size_t>(i)).type;
  if (type == 'N' || type == 'F') {
    t.putField(field, Value::numeric(n));
  } else if (type == 'C') {
    t.putField(field, Value::character(plainNumber(n)));
  }
}

std::pair<std::string, std::string> twoLines(std::string_view text) {
  const std::vector<std::string> lines = memoLines(text, 30);
  return {lines.empty() ? std::string() : lines[0], lines.size() < 2 ? std::string() : lines[1]};
}

std::string zipFile(std::string_view name) { return supply::zipFolderFile(name); }

common::Date today() { return common::today(platform::clock::processClock()); }

}  // namespace tool::prices
