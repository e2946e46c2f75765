#include "tool/portal/portal_tables.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/dbf/error.h"
#include "tool/tables.h"

namespace tool::portal {

CallerArea::CallerArea() : area_(workAreas().selected()) {}

CallerArea::~CallerArea() {
  if (area_ != 0) workAreas().select(area_);
}

OpenedTable::OpenedTable(std::string_view name, const std::vector<std::string>& indexes) : opened_(DBFOPEN(name)) {
  if (opened_.empty()) return;
  platform::dbf::Table* table = workAreas().table(static_cast<int>(opened_[0]));
  if (table == nullptr) return;
  if (!indexes.empty() && !attachIndexes(*table, indexes)) return;
  table_ = table;
}

OpenedTable::~OpenedTable() { close(); }

bool OpenedTable::appendBlank() {
  if (table_ == nullptr || !workAreas().select(static_cast<int>(opened_[0]))) return false;
  return workAreas().appendBlank();
}

bool OpenedTable::appendRecord(const std::vector<std::pair<std::string, platform::dbf::Value>>& values) {
  if (table_ == nullptr || !workAreas().select(static_cast<int>(opened_[0]))) return false;
  return workAreas().appendRecord(values);
}

void OpenedTable::close() {
  if (opened_.empty()) return;
  table_ = nullptr;
  try {
    DBFCLOSE(opened_);
  } catch (const platform::dbf::DbfError&) {
    // The caller's order no longer exists under the indexes attached here: it keeps this one.
  }
  opened_.clear();
}

bool seekNumber(platform::dbf::Table& table, double number) {
  return table.seek(platform::dbf::Value::numeric(number));
}

std::string portalModel(std::string_view model) {
  std::string text(model);
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  return base::upperAscii(base::trimBlanks(text));
}

}  // namespace tool::portal
