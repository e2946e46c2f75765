/*
 * Opens office tables for one supply function inside the shared work areas, and holds the small
 * helpers the supply jobs share. Those helpers read trimmed fields, write records under locks,
 * split text into lines and fields, turn order numbers into keys and back, and add files to
 * archives. An OfficeTable remembers the work area selected before it. Both a failed open and the
 * destructor close what DBFOPEN returned and select that area again.
 */
#include "tool/supply/office_table.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/zip/zip.h"
#include "tool/run_settings.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

OfficeTable::OfficeTable(std::string_view name, const std::vector<std::string>& indexes, int order) {
  platform::dbf::WorkAreas& areas = workAreas();
  previousArea_ = areas.selected();
  opened_ = DBFOPEN(name);
  if (opened_.empty()) return;
  Table& t = areas.current();
  const bool opensHere = opened_.size() == 1;
  bool ready = true;
  // Indexes are attached when DBFOPEN returned exactly one entry, or when the current table has
  // fewer orders than indexes were asked for.
  if (opensHere || t.orderCount() < indexes.size()) ready = attachIndexes(t, indexes);
  if (ready) {
    try {
      // Without index files the natural order 0 is set, whatever order was asked. An order the
      // table rejects throws and leaves the OfficeTable not ok.
      t.setOrder(indexes.empty() ? 0 : order);
    } catch (const platform::dbf::DbfError&) {
      ready = false;
    }
  }
  if (!ready) {
    DBFCLOSE(opened_);
    opened_.clear();
    // Area 0 stands for no area selected before, so nothing is selected again.
    if (previousArea_ != 0) areas.select(previousArea_);
    return;
  }
  table_ = &t;
}

OfficeTable::~OfficeTable() {
  if (opened_.empty()) return;
  // Closing releases the locks of a table opened here; a caller's table keeps its own.
  DBFCLOSE(opened_);
  if (previousArea_ != 0) workAreas().select(previousArea_);
}

std::string text(const Table& t, std::string_view field) { return base::trimBlanks(t.getString(field)); }

double number(const Table& t, std::string_view field) { return t.getNumber(field); }

bool changeLocked(Table& t, const std::vector<std::pair<std::string, Value>>& fields, platform::dbf::Commit how) {
  // A table past its last record, or a record locked elsewhere, is left untouched.
  if (t.eof() || !t.rlock()) return false;
  for (const auto& [name, value] : fields) t.putField(name, value);
  t.commit(how);
  t.unlock();
  return true;
}

bool appendRecord(const OfficeTable& t, const std::vector<std::pair<std::string, Value>>& fields) {
  // The whole record in one write: a job killed half way leaves it or nothing, never a blank record.
  if (!workAreas().select(t.area()) || !workAreas().appendRecord(fields)) return false;
  t->commit();
  t->unlock();
  return true;
}

std::vector<std::string> textLines(std::string_view text) {
  // The line end is chosen once for the whole text. A text with any CR LF is split only at CR LF,
  // so a lone LF stays inside its line. A final line end adds no empty line, and an empty text
  // gives no lines.
  const std::string_view end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find(end, start);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

std::vector<std::string> splitFields(std::string_view line, char separator) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t at = line.find(separator, start);
    // "a;;b" gives "a", "" and "b"; an empty line gives one empty field.
    fields.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

double valueOf(std::string_view text) { return base::val(text); }

std::string onlineOrigin() { return "ONLINE " + common::timeText(platform::clock::processClock().now()); }

common::Date today() { return common::today(platform::clock::processClock()); }

std::string zipFolderFile(std::string_view name) { return toolPath(runSettings().CPATH + "/ZIP/" + std::string(name)); }

bool archiveFile(const std::string& archive, const std::string& file) {
  return platform::zip::add(archive, {file}, 9, platform::zip::Folders::kWithout);
}

std::string orderText(long number) {
  char digits[32];
  // Padded to seven characters with zeros: 1240 gives "0001240", and -815 gives "000-815" because
  // the sign stays where printf put it.
  std::snprintf(digits, sizeof digits, "%7ld", number);
  std::string text(digits);
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return text;
}

long orderNumberOfKey(std::string_view key) {
  // "B0000815" reads the seven characters after the first as 815, and the leading B makes it -815.
  // A key of one character or none gives 0.
  const long n = static_cast<long>(valueOf(key.size() > 1 ? key.substr(1, 7) : std::string_view()));
  return !key.empty() && (key[0] == 'b' || key[0] == 'B') ? -n : n;
}

}  // namespace tool::supply
