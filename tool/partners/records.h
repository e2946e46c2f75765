// Writing records into tables whose field types are the other program's business (the archive's
// tables, KS1000): each value is converted to its field's type, fields the table lacks are left out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/table.h"

namespace tool::partners {

using Fields = std::vector<std::pair<std::string, platform::dbf::Value>>;

// Appends one record holding the values, whole in one write (memo texts follow under the record's
// lock), and unlocks it. False, traced "ERROR APPEND <file>", when the append lock stays busy.
bool appendConverted(platform::dbf::Table& table, const Fields& values);
// As appendConverted, trying for about two seconds while another program's lock keeps the record out:
// its append lock and its file lock are waited for alike.
bool appendConvertedWaiting(platform::dbf::Table& table, const Fields& values);

// A table outside the search path (barcode.dbf, wks1000) opened shared and read-only under an alias
// with its CDX, the tag made the order. Closed at the end of the scope, the caller's work area
// selected again. table() is null when the file could not be opened or has no such tag.
class ReadOnlyTable {
 public:
  ReadOnlyTable(const std::string& path, std::string_view alias, std::string_view tag);
  ~ReadOnlyTable();
  ReadOnlyTable(const ReadOnlyTable&) = delete;
  ReadOnlyTable& operator=(const ReadOnlyTable&) = delete;
  platform::dbf::Table* table() const { return table_; }

 private:
  int previous_ = 0;
  int area_ = 0;
  platform::dbf::Table* table_ = nullptr;
};

}  // namespace tool::partners
