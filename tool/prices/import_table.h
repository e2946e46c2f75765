// The suppliers' import tables of the office application (IM1240, IM1160, IM1170): opened
// exclusively by file name along the table search path for the whole read, their two single-key
// index files (lower-case IM00 and IM01) written to <DAT1>/INDEX.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"

namespace tool::prices {

class ImportTable {
 public:
  // Opens <name>.DBF exclusively; with keepIndexes its index files are attached (made when missing)
  // so that records can be found and the table is updated in place.
  ImportTable(std::string_view name, bool keepIndexes);
  ~ImportTable();
  ImportTable(const ImportTable&) = delete;
  ImportTable& operator=(const ImportTable&) = delete;

  bool ok() const { return table_ != nullptr; }
  platform::dbf::Table& operator*() const { return *table_; }
  platform::dbf::Table* operator->() const { return table_.get(); }

  // Appends a blank record and goes to it.
  void append();
  // Writes the current record.
  void store();
  // Writes the index files <name without its last digit>1.NTX and ...2.NTX anew.
  void buildIndexes();

 private:
  std::vector<std::string> indexFiles() const;

  std::string name_;
  std::unique_ptr<platform::dbf::Table> table_;
};

}  // namespace tool::prices
