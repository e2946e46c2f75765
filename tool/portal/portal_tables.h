// Tables of the portal functions: opened with the tool's DBFOPEN and given back with DBFCLOSE at the
// end of a scope, so that a table the caller holds keeps its order and record, and the caller's work
// area selected again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"

namespace tool::portal {

// Selects the work area that was selected at its construction again when it ends.
class CallerArea {
 public:
  CallerArea();
  ~CallerArea();
  CallerArea(const CallerArea&) = delete;
  CallerArea& operator=(const CallerArea&) = delete;

 private:
  int area_;
};

class OpenedTable {
 public:
  // DBFOPEN of the table; with index names, the table's attached files are replaced by these (a
  // table whose index cannot be attached counts as not opened).
  explicit OpenedTable(std::string_view name, const std::vector<std::string>& indexes = {});
  ~OpenedTable();
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  bool ok() const { return table_ != nullptr; }
  platform::dbf::Table& operator*() const { return *table_; }
  platform::dbf::Table* operator->() const { return table_; }
  // APPEND BLANK on this table (selected for it); false when the append lock stays busy.
  bool appendBlank();
  // A record with these values in one write (Table::appendRecord); false when the append lock stays busy.
  bool appendRecord(const std::vector<std::pair<std::string, platform::dbf::Value>>& values);
  // DBFCLOSE now.
  void close();

 private:
  std::vector<long> opened_;
  platform::dbf::Table* table_ = nullptr;
};

// Seeks a number in the table's current order; false (at EOF) when no key equals it.
bool seekNumber(platform::dbf::Table& table, double number);

// The model name as the portal keeps it: without any "*", trimmed, in upper case.
std::string portalModel(std::string_view model);

}  // namespace tool::portal
