// The office application's tables as every job opens, reads and writes them: one table for one scope
// with its index files, fields read and written whatever type the table gives them, record locks,
// appends, exact seeks, the number forms of keys and traces, and today.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/xbase_number.h"
#include "common/field_values.h"
#include "platform/dbf/table.h"

namespace tool {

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

using FieldValues = std::vector<std::pair<std::string, platform::dbf::Value>>;

// An office table opened through DBFOPEN for one scope, its single-key index files (<name>.NTX along
// the table search path) attached and `order` set (1 for the first, 0 record order; without index
// files record order); opened by name alone, a table the caller holds keeps its order as well. A table opened
// here stands on its first record; one the caller holds open already keeps its index files and its
// record. At the end DBFCLOSE closes the table or gives the caller its order and record back, and the
// caller's work area is selected again. Not ok when the table or an index file is missing or cannot be
// opened: an index left out would not follow the changes.
// Whether a missing index file is traced "ERROR FILE <name>.NTX" (the shop imports) or left to the
// caller's own trace (the supply, price and portal jobs).
enum class MissingIndex { kQuiet, kTraced };

class OfficeTable {
 public:
  explicit OfficeTable(std::string_view name);
  OfficeTable(std::string_view name, const std::vector<std::string>& indexes, int order,
              MissingIndex missing = MissingIndex::kQuiet);
  ~OfficeTable();
  OfficeTable(const OfficeTable&) = delete;
  OfficeTable& operator=(const OfficeTable&) = delete;

  bool ok() const { return table_ != nullptr; }
  platform::dbf::Table& operator*() const { return *table_; }
  platform::dbf::Table* operator->() const { return table_; }
  int area() const { return opened_.empty() ? 0 : static_cast<int>(opened_[0]); }

  // appendBlank() below on this table.
  bool appendBlank() const;
  // A record with these values in one write, committed and unlocked, and stands on it: a job killed half
  // way leaves it or nothing, never a blank record. False when the append lock stays busy.
  bool appendRecord(const FieldValues& values) const;
  // DBFCLOSE now.
  void close();

 private:
  void open(std::string_view name, const std::vector<std::string>& indexes, std::optional<int> order,
            MissingIndex missing);

  std::vector<long> opened_;
  int callerArea_ = 0;
  platform::dbf::Table* table_ = nullptr;
};

using base::wholeNumber;
using common::fieldDate;
using common::fieldNumber;
using common::fieldText;
using common::fieldTrimmed;

// Writes into the current (locked) record, converted to the field's type: text is cut to the field's
// width, a number goes into a character field as plainNumber() writes it, a text into a numeric field
// as its VAL. A field the table lacks is left out. A number too wide for its field is not written (the
// trace says so): an outside value must not end the job.
void put(platform::dbf::Table& table, std::string_view name, std::string_view text);
void put(platform::dbf::Table& table, std::string_view name, double number);
void put(platform::dbf::Table& table, std::string_view name, base::Date date);

// APPEND BLANK on a shared table (the new record locked until unlock); false, traced "ERROR APPEND
// <file>", when the append lock stays busy.
bool appendBlank(platform::dbf::Table& table);

// Tries `attempt` again, 200 ms apart, until it succeeds or about two seconds have passed: the wait
// that another program's lock is given before the work is left for later.
bool tryingTwoSeconds(const std::function<bool()>& attempt);

// Locks the current record, trying for about two seconds.
bool lockWaiting(platform::dbf::Table& table);

// Changes fields of the current record under its lock and writes them through (synced unless the
// caller says otherwise); false, with nothing changed, at EOF or when another program holds the record.
bool changeLocked(platform::dbf::Table& table, const FieldValues& fields,
                  platform::dbf::Commit how = platform::dbf::Commit::kDurable);

// Seeks in the current order and stands on the first record whose key equals the value (a text key
// after its trailing blanks), not on one whose key only begins with it. False at EOF.
bool seekExact(platform::dbf::Table& table, const platform::dbf::Value& key);
// From a record found by seekExact, the next one with the same key; false at EOF.
bool nextExact(platform::dbf::Table& table, const platform::dbf::Value& key);

// The next number of a counter table (its first record's NUMMER + 1, stored back under the record
// lock; a table without a record first gets one). Nothing when the record cannot be locked within
// about two seconds: a number must never be given twice.
std::optional<long> takeNumber(platform::dbf::Table& counter);

// The number right-aligned in width characters without decimals, as STR(n, width) writes it.
using base::rightAligned;
// A number as TRIM(STR(n, , 2)) where it has decimals, else as a whole number.
std::string plainNumber(double n);

// Today on the programs' clock.
base::Date today();

}  // namespace tool
