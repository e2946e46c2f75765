// The suppliers' import tables of the office application (IM1240, IM1160, IM1170): opened
// exclusively by file name along the table search path for the whole read, their two single-key
// index files (lower-case IM00 and IM01) written to <DAT1>/INDEX.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "tool/prices/prices.h"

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
  // Writes the current record (not synced: see store()).
  void store();
  // Writes the index files <name without its last digit>1.NTX and ...2.NTX anew.
  void buildIndexes();

 private:
  std::vector<std::string> indexFiles() const;

  std::string name_;
  std::unique_ptr<platform::dbf::Table> table_;
};

// Reads the text file list (below <PATH>/ZIP) into the emptied import table, one line at a time, and
// hands every article to LAGERAKT with the two rates; the file is removed once it was read. readLine
// appends the record of a non-blank line and fills the price record from it, or answers false for a
// line that is no article ("ERROR <line>" in the log). name is the supplier in the log lines. True
// when an article changed.
using ListLineReader = std::function<bool(ImportTable& im, const std::string& line, PriceRecord& r)>;
bool importList(const std::string& list, std::string_view table, std::string_view name, double fullVat,
                double reducedVat, const ListLineReader& readLine);

}  // namespace tool::prices
