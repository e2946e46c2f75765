// Reading and writing the office application's records as the shop imports need them: fields of
// whatever type the office table gives them, lookups that find one identity and nothing that merely
// begins with it, and numbers taken from the office's counter tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xbase_number.h"
#include "common/date.h"
#include "platform/dbf/table.h"

namespace tool::shops {

// A whole number without blanks ("1234", "-5"), rounded as STR rounds.
using base::wholeNumber;

// Text as the field holds it (blanks kept); a number as a whole number, a date as dd.mm.yy.
std::string fieldText(const platform::dbf::Table& table, std::string_view name);
// fieldText() without blanks on either side.
std::string fieldTrimmed(const platform::dbf::Table& table, std::string_view name);
// A number; a text field gives its leading number, anything else 0.
double fieldNumber(const platform::dbf::Table& table, std::string_view name);
// A date; a text field read as dd.mm.yy; the empty date for none.
common::Date fieldDate(const platform::dbf::Table& table, std::string_view name);

// Writes into the current (locked) record, converted to the field's type: text is cut to the field's
// width, a number goes into a text field as its digits. A field the table lacks is left out. A number
// too wide for its field is not written (the trace says so): an outside value must not end the job.
void put(platform::dbf::Table& table, std::string_view name, std::string_view text);
void put(platform::dbf::Table& table, std::string_view name, double number);
void put(platform::dbf::Table& table, std::string_view name, common::Date date);

// Seeks in the current order and stands on the first record whose key equals the value (a text key
// after its trailing blanks), not on one whose key only begins with it. False at EOF.
bool seekExact(platform::dbf::Table& table, const platform::dbf::Value& key);
// From a record found by seekExact, the next one with the same key; false at EOF.
bool nextExact(platform::dbf::Table& table, const platform::dbf::Value& key);

// The next number of a counter table (its first record's NUMMER + 1, stored back under the record
// lock; a table without a record first gets one). Nothing when the record cannot be locked within
// about two seconds: a number must never be given twice.
std::optional<long> takeNumber(platform::dbf::Table& counter);

// Today on the programs' clock.
common::Date today();

}  // namespace tool::shops

namespace tool::shops {

// An office table opened for one step with DBFOPEN, its single-key index files (<name>.NTX along the
// table search path) attached in the given order and the order set (1 for the first, 0 record
// order); closed with DBFCLOSE at the end of the scope. False when the table or an index file is
// missing or cannot be opened (a missing index file is traced "ERROR FILE <name>.NTX").
class OfficeTable {
 public:
  explicit OfficeTable(std::string_view name, const std::vector<std::string>& indexes = {}, int order = 0);
  ~OfficeTable();
  OfficeTable(const OfficeTable&) = delete;
  OfficeTable& operator=(const OfficeTable&) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  platform::dbf::Table& operator*() const { return *table_; }
  platform::dbf::Table* operator->() const { return table_; }
  // Closes now (DBFCLOSE).
  void close();

 private:
  std::vector<long> opened_;
  platform::dbf::Table* table_ = nullptr;
};

}  // namespace tool::shops

namespace tool::shops {

// Appends a blank record (locked until unlock) to a shared table; false, traced, when the append lock
// stays busy.
bool appendRecord(platform::dbf::Table& table);

}  // namespace tool::shops

namespace tool::shops {

// Locks the current record, trying for about two seconds.
bool lockWaiting(platform::dbf::Table& table);

}  // namespace tool::shops
