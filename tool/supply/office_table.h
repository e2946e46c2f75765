// What the supply jobs share: the office tables they open, one at a time per function, and the
// fields, lines and archives they read and write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/date.h"
#include "platform/dbf/table.h"

namespace tool::supply {

// An office table opened through DBFOPEN for one function, its index files (<name>.NTX along the
// table search path) attached and one of them active; DBFCLOSE and the caller's work area again at
// the end. A table the caller has open already keeps its index files, and its order and record come
// back at the end. Not ok when the table or an index file is missing or cannot be opened: an index
// left out would not follow the changes.
class OfficeTable {
 public:
  OfficeTable(std::string_view name, const std::vector<std::string>& indexes = {}, int order = 1);
  ~OfficeTable();
  OfficeTable(const OfficeTable&) = delete;
  OfficeTable& operator=(const OfficeTable&) = delete;

  bool ok() const { return table_ != nullptr; }
  platform::dbf::Table& operator*() const { return *table_; }
  platform::dbf::Table* operator->() const { return table_; }
  int area() const { return opened_.empty() ? 0 : static_cast<int>(opened_[0]); }

 private:
  std::vector<long> opened_;
  int previousArea_ = 0;
  platform::dbf::Table* table_ = nullptr;
};

// Field values of the current record: text trimmed, numbers as they are.
std::string text(const platform::dbf::Table& t, std::string_view field);
double number(const platform::dbf::Table& t, std::string_view field);

// Changes fields of the current record under its lock and writes them through (synced unless the
// caller says otherwise); false, with nothing changed, when another program holds the record.
bool changeLocked(platform::dbf::Table& t, const std::vector<std::pair<std::string, platform::dbf::Value>>& fields,
                  platform::dbf::Commit how = platform::dbf::Commit::kDurable);

// Appends a record with the fields in one write and stands on it; false when the append lock cannot be
// had.
bool appendRecord(const OfficeTable& t, const std::vector<std::pair<std::string, platform::dbf::Value>>& fields);

// The online state OB05 of an order of OB1000 (on an order by order number) under its record lock;
// when another program holds the record, the change waits in OB0000 (GETSTATUS). An order not found
// is left alone.
void setOrderState(platform::dbf::Table& orders, long order, int state);

// The lines of a text: split at CR LF, or at LF when it holds no CR LF.
std::vector<std::string> textLines(std::string_view text);

// The fields of a line between separators (empty fields count).
std::vector<std::string> splitFields(std::string_view line, char separator);

// xBase VAL: the leading number of a text (0 when there is none).
double valueOf(std::string_view text);

// "ONLINE " and the time now, for field 00 of the records the jobs write.
std::string onlineOrigin();
common::Date today();

// <PATH>/ZIP/<name> as the tool names it.
std::string zipFolderFile(std::string_view name);

// Adds a file, without its folder, at level 9 to the archive (made when missing).
bool archiveFile(const std::string& archive, const std::string& file);

}  // namespace tool::supply
