// Job "028": the ordering platform's four data files in [COP] PATH into the platform tables of the
// office application. The tables only grow: suppliers, groups and articles are added and never
// changed, supplier prices are brought up to date, and an article keeps the lowest price on offer.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "tool/logs.h"
#include "tool/memo_lines.h"
#include "tool/office_table.h"
#include "tool/settings_file.h"
#include "tool/supply/cop_files.h"
#include "tool/supply/cop_records.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

using Line = std::vector<std::string>;

// A platform file: tab-separated, its first line a header with more than `columns` columns whose
// named ones begin with the names given; data lines are used when they have more than `columns`
// fields.
struct PlatformFile {
  std::string_view name;
  size_t columns;
  std::vector<std::pair<size_t, std::string_view>> named;  // column (from 1) and its name
  std::string_view done;
  std::string_view wrong;
};

const PlatformFile kSuppliers{"cop_kreditor.txt",
                              7,
                              {{1, "supplier_id"}, {2, "supplier_name"}, {3, "supplier_custno"}},
                              "COP KREDITOR OK",
                              "COP ERROR KREDITOR"};
const PlatformFile kGroups{"cop_groups.txt", 2, {{1, "group_id"}, {2, "g1"}, {3, "g2"}}, "COP WG OK", "COP ERROR WG"};
const PlatformFile kArticles{
    "cop_articles.txt",
    7,
    {{1, "cop_id"}, {2, "ean"}, {3, "manufacturer_aid"}, {6, "description_short"}, {8, "group_id"}},
    "COP ARTIKEL OK",
    "COP ERROR ARTIKEL"};
const PlatformFile kPrices{"cop_prices.txt",
                           7,
                           {{1, "cop_id"}, {2, "price_amount"}, {4, "supplier_id"}, {6, "supplier_aid"}, {7, "evp"}},
                           "COP PREISE OK",
                           "COP ERROR PREISE"};

// The fields of a line: code page 850, split at TAB. Lines end with LF; a CR before it is no data.
Line fieldsOf(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return splitFields(base::cp1252ToCp850(line), '\t');
}

bool headerFits(const PlatformFile& file, const Line& header) {
  if (header.size() <= file.columns) return false;
  return std::all_of(file.named.begin(), file.named.end(), [&](const auto& column) {
    return column.first <= header.size() && header[column.first - 1].starts_with(column.second);
  });
}

// Hands each data line of the text to `use`; false, with no line handed, when the first line is no
// header of the file (an empty text has none).
bool walkPlatformLines(const PlatformFile& file, std::string_view text, const std::function<void(const Line&)>& use) {
  size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const Line fields = fieldsOf(text.substr(start, end - start));
    start = end + 1;
    if (header) {
      if (!headerFits(file, fields)) return false;
      header = false;
    } else if (fields.size() > file.columns) {
      use(fields);
    }
  }
  return !header;
}

// Hands each data line of the file to `use`, with its trace at the end. A file that cannot be read
// (no folder set, no such file) is passed over without a trace.
void readPlatformFile(const std::string& folder, const PlatformFile& file,
                      const std::function<void(const Line&)>& use) {
  if (folder.empty()) return;
  const std::optional<std::string> content = platform::file::readAll(toolPath(folder + "/" + std::string(file.name)));
  if (!content) return;
  DEBBUCH(walkPlatformLines(file, *content, use) ? file.done : file.wrong);
}

// A number with "," as its decimal point.
double decimalComma(std::string_view text) {
  std::string dotted(text);
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  return base::val(dotted);
}

Value num(double n) { return Value::numeric(n); }

// The platform tables, each with the index files the office application keeps for it and on the
// order it is searched by. IM1321 to IM1323 as index files belong to IM1320, not to those tables.
struct PlatformTables {
  OfficeTable articles{"IM1320", {"IM1321", "IM1322", "IM1323"}, 3};
  OfficeTable prices{"IM1321", {"IM1324", "IM1325"}, 2};
  OfficeTable suppliers{"IM1322", {"IM1326"}, 1};
  OfficeTable groups{"IM1323", {"IM1327"}, 1};
  OfficeTable groupNames{"IM1324", {"IM1328"}, 1};

  bool ok() const { return articles.ok() && prices.ok() && suppliers.ok() && groups.ok() && groupNames.ok(); }
};

void importSupplier(PlatformTables& t, const Line& f) {
  const double id = base::val(f[0]);
  if (!t.suppliers->seek(num(id))) addRecord(t.suppliers, {{"IM00", id}, {"IM01", f[1]}});
}

void importGroup(PlatformTables& t, const Line& f) {
  const double id = base::val(f[0]);
  if (!t.groups->seek(num(id)) && !addRecord(t.groups, {{"IM00", id}, {"IM01", f[1]}, {"IM02", f[2]}})) return;
  // A group known already still brings its stored first name to the group names.
  const std::string name = fieldTrimmed(*t.groups, "IM01");
  if (name.empty() || tool::seekExact(*t.groupNames, Value::character(base::lowerAscii(name)))) return;
  addRecord(t.groupNames, {{"IM00", name}});
}

void importArticle(PlatformTables& t, const Line& f) {
  if (f[2].empty()) return;
  const double id = base::val(f[0]);
  if (t.articles->seek(num(id))) return;
  const std::vector<std::string> description = memoLines(f[5], 30);
  addRecord(t.articles, {{"IM00", id},
                         {"IM01", f[1]},
                         {"IM02", f[2]},
                         {"IM03", description.size() > 0 ? description[0] : std::string()},
                         {"IM04", description.size() > 1 ? description[1] : std::string()},
                         {"IM05", base::val(f[7])}});
}

void importPrice(PlatformTables& t, const Line& f) {
  const Fields offer = {
      {"IM00", base::val(f[0])}, {"IM01", base::val(f[3])}, {"IM03", decimalComma(f[1])}, {"IM04", decimalComma(f[6])}};
  Table& prices = *t.prices;
  // One record per supplier article number, whichever supplier offers it.
  if (tool::seekExact(prices, Value::character(base::lowerAscii(f[5])))) {
    changeRecord(prices, offer);
  } else {
    Fields added = offer;
    added.emplace_back("IM02", f[5]);
    if (!addRecord(t.prices, added)) return;
  }
  const double price = fieldNumber(prices, "IM03");
  if (t.articles->seek(num(fieldNumber(prices, "IM00")))) {
    const double lowest = fieldNumber(*t.articles, "IM06");
    if (lowest == 0 || lowest > price) {
      changeRecord(*t.articles, {{"IM06", price}, {"IM07", fieldNumber(prices, "IM04")}});
    }
  }
  if (!t.suppliers->seek(num(fieldNumber(prices, "IM01")))) {
    addRecord(t.suppliers, {{"IM00", base::val(f[3])}, {"IM01", f[4]}});
  }
}

}  // namespace

bool platformFileLines(std::string_view fileName, std::string_view text,
                       const std::function<void(const std::vector<std::string>&)>& use) {
  for (const PlatformFile* file : {&kSuppliers, &kGroups, &kArticles, &kPrices}) {
    if (file->name == fileName) return walkPlatformLines(*file, text, use);
  }
  return false;
}

bool COP2DBF() {
  {
    PlatformTables t;
    const std::string folder = GETINI("COP", "PATH", "");
    DEBBUCH("COP START");
    if (t.ok()) {
      readPlatformFile(folder, kSuppliers, [&](const Line& f) { importSupplier(t, f); });
      readPlatformFile(folder, kGroups, [&](const Line& f) { importGroup(t, f); });
      readPlatformFile(folder, kArticles, [&](const Line& f) { importArticle(t, f); });
      readPlatformFile(folder, kPrices, [&](const Line& f) { importPrice(t, f); });
    }
  }
  DEBBUCH("COP STOP");
  return false;
}

}  // namespace tool::supply
