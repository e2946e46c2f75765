/*
 * Gives the jobs the office's dBase tables. OfficeTable opens a table with DBFOPEN, attaches its
 * index files and sets the order, then uses DBFCLOSE to close it or hand it back, and selects the
 * caller's work area again. The free functions write fields converted to each field's type, append
 * and lock records, and seek keys exactly by stepping past keys that only begin with the sought
 * value. They also draw numbers from a counter table. Data too wide for its field and a busy
 * append lock become traces and false returns; other engine errors pass on to the caller.
 */
#include "tool/office_table.h"

#include <chrono>
#include <cmath>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool {

using platform::dbf::Table;
using platform::dbf::Value;

CallerArea::CallerArea() : area_(workAreas().selected()) {}

// Area 0 stands for none selected, so nothing is selected again.
CallerArea::~CallerArea() {
  if (area_ != 0) workAreas().select(area_);
}

OfficeTable::OfficeTable(std::string_view name) { open(name, {}, std::nullopt, MissingIndex::kQuiet); }

OfficeTable::OfficeTable(std::string_view name, const std::vector<std::string>& indexes, int order,
                         MissingIndex missing) {
  open(name, indexes, order, missing);
}

void OfficeTable::open(std::string_view name, const std::vector<std::string>& indexes, std::optional<int> order,
                       MissingIndex missing) {
  platform::dbf::WorkAreas& areas = workAreas();
  // Saved before DBFOPEN, which may select another area.
  callerArea_ = areas.selected();
  opened_ = DBFOPEN(name);
  // DBFOPEN gave nothing: table_ stays null, so ok() is false.
  if (opened_.empty()) return;
  Table* t = areas.table(area());
  // A table the caller holds keeps the index files it has: attaching them again would drop its own.
  const bool opensHere = opened_.size() == 1;
  bool ready = t != nullptr;
  // A caller's table with fewer orders than the list still gets the list. One with two orders
  // asked for one keeps its two, as the tests show.
  if (ready && (opensHere || t->orderCount() < indexes.size())) {
    for (const std::string& index : indexes) {
      // One missing .NTX stops the attach, so a partial index set is never attached.
      if (findTableFile(index + ".NTX").empty()) {
        if (missing == MissingIndex::kTraced) DEBBUCH("ERROR FILE " + toolFileName(index + ".NTX"));
        ready = false;
        break;
      }
    }
    if (ready) ready = attachIndexes(*t, indexes);
  }
  if (ready) {
    try {
      // Without an index list the table is read in record order, as USE without INDEX reads it.
      if (order) t->setOrder(indexes.empty() ? 0 : *order);
      if (opensHere) t->goTop();
    } catch (const platform::dbf::DbfError&) {
      ready = false;
    }
  }
  // The failure path still runs DBFCLOSE, so the area is released and the caller's area is
  // selected again.
  if (!ready) {
    close();
    return;
  }
  table_ = t;
}

OfficeTable::~OfficeTable() { close(); }

void OfficeTable::close() {
  table_ = nullptr;
  // A second close(), such as the destructor after an explicit close, returns here because opened_
  // was cleared.
  if (opened_.empty()) return;
  // Closing releases the locks of a table opened here; a caller's table keeps its own.
  try {
    DBFCLOSE(opened_);
  } catch (const platform::dbf::DbfError&) {
    // The caller's order no longer exists under the indexes attached here: it keeps this one.
  }
  opened_.clear();
  if (callerArea_ != 0) workAreas().select(callerArea_);
}

bool OfficeTable::appendBlank() const { return table_ != nullptr && tool::appendBlank(*table_); }

bool OfficeTable::appendRecord(const FieldValues& values) const {
  // workAreas().appendRecord works on the selected area, so this table's area is selected first.
  // If either step fails, nothing is committed.
  if (table_ == nullptr || !workAreas().select(area()) || !workAreas().appendRecord(values)) return false;
  table_->commit();
  table_->unlock();
  return true;
}

namespace {

const platform::dbf::FieldDef* fieldOf(const Table& table, std::string_view name) {
  const int i = table.fieldIndex(name);
  return i < 0 ? nullptr : &table.field(static_cast<size_t>(i));
}

}  // namespace

void put(Table& table, std::string_view name, std::string_view text) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  switch (f->type) {
    case 'N':
    // The text's VAL goes in, so "  42 pieces" stores 42.
    case 'F': put(table, name, base::val(text)); return;
    case 'D': put(table, name, base::ctod(text)); return;
    // True only for a leading T, J or Y; empty text and any other letter give false.
    case 'L': table.putLogical(name, !text.empty() && (text[0] == 'T' || text[0] == 'J' || text[0] == 'Y')); return;
    default: {
      // Memo fields keep the whole text; other fields are cut to their length, so an 8-wide field
      // gets "a text l".
      std::string cut(text.substr(0, f->type == 'M' ? text.size() : static_cast<size_t>(f->length)));
      table.putString(name, std::move(cut));
    }
  }
}

void put(Table& table, std::string_view name, double number) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  if (f->type != 'N' && f->type != 'F') {
    // Goes through the text overload and is cut there: 12.5 becomes "12.50".
    put(table, name, plainNumber(number));
    return;
  }
  try {
    table.putNumber(name, number);
  } catch (const platform::dbf::DbfError& e) {
    // Only the width error is swallowed; any other error is rethrown.
    if (e.genCode() != platform::dbf::kEgDataWidth) throw;
    DEBBUCH("ERROR FELD " + std::string(name) + " " + plainNumber(number) + " zu breit");
  }
}

void put(Table& table, std::string_view name, base::Date date) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  if (f->type == 'D') {
    table.putDate(name, date.julian());
  } else {
    // A non-date field gets the date's text, for example "15.12.26".
    put(table, name, std::string_view(base::dtoc(date)));
  }
}

bool appendBlank(Table& table) {
  try {
    table.appendBlank();
    return true;
  } catch (const platform::dbf::DbfError& e) {
    // Only a busy append lock becomes false; other errors are rethrown.
    if (e.genCode() != platform::dbf::kEgAppendLock) throw;
    DEBBUCH("ERROR APPEND " + platform::path::fileNameOf(table.path()));
    return false;
  }
}

bool tryingTwoSeconds(const std::function<bool()>& attempt) {
  // A deadline, not a count of tries: an attempt may itself wait (the engine's append lock does).
  const platform::clock::Clock& clock = platform::clock::processClock();
  const auto until = clock.steadyNow() + std::chrono::seconds(2);
  while (!attempt()) {
    // The time is checked only after a failed attempt, so at least one attempt always runs.
    // Attempts that do not wait give about eleven tries.
    if (clock.steadyNow() >= until) return false;
    clock.sleepFor(std::chrono::milliseconds(200));
  }
  return true;
}

bool lockWaiting(Table& table) {
  return tryingTwoSeconds([&] { return table.rlock(); });
}

bool changeLocked(Table& table, const FieldValues& fields, platform::dbf::Commit how) {
  // Tries the lock once, with no wait. Values go in through putField, without the type conversion
  // that put() does.
  if (table.eof() || !table.rlock()) return false;
  for (const auto& [name, value] : fields) table.putField(name, value);
  table.commit(how);
  table.unlock();
  return true;
}

namespace {

// The current record as a key expression reads it.
class RecordOf : public platform::dbf::RecordContext {
 public:
  explicit RecordOf(const Table& table) : table_(table) {}
  std::optional<Value> field(std::string_view upperName) const override {
    if (table_.fieldIndex(upperName) < 0) return std::nullopt;
    return table_.getField(upperName);
  }
  bool deleted() const override { return table_.deleted(); }
  uint32_t recno() const override { return table_.recno(); }

 private:
  const Table& table_;
};

// From the record the index stands on (its key begins with the sought value), the first whose whole
// key is that value.
bool settleExact(Table& table, const Value& key) {
  // The current order's key expression, so the comparison matches how the index sorts.
  const platform::dbf::Expression expression = platform::dbf::Expression::compile(table.orderKey());
  const std::string sought(base::trimBlanksRight(key.text));
  while (!table.eof()) {
    const Value k = expression.evaluate(RecordOf(table));
    // A numeric or date key is decided by the first record alone; no further records are stepped
    // over.
    if (key.type == Value::Type::kNumeric) return k.type == key.type && k.number == key.number;
    if (key.type == Value::Type::kDate) return k.type == key.type && k.julian == key.julian;
    const std::string_view text = base::trimBlanksRight(k.text);
    if (text == sought) return true;
    // Once a key no longer begins with the sought text, no later key in the order can match.
    // Seeking "A" over AB, ABC, B reads AB, then ABC, and stops at B.
    if (text.substr(0, sought.size()) != sought) return false;
    table.skip(1);
  }
  return false;
}

}  // namespace

bool seekExact(Table& table, const Value& key) {
  if (!table.seek(key)) return false;
  return settleExact(table, key);
}

bool nextExact(Table& table, const Value& key) {
  // Steps off the current match first; otherwise settleExact would find the same record again.
  table.skip(1);
  return settleExact(table, key);
}

std::optional<long> takeNumber(Table& counter) {
  counter.goTop();
  if (counter.eof()) {
    // Table's own appendBlank, which locks the new record, so no other job can take a number
    // before it is stored.
    counter.appendBlank();  // stays locked until the number is stored
  } else {
    if (!lockWaiting(counter)) return std::nullopt;
  }
  // Rounded, so a stored 41 gives 42 even if it reads back slightly off.
  const long number = std::lround(fieldNumber(counter, "NUMMER")) + 1;
  put(counter, "NUMMER", static_cast<double>(number));
  counter.commit();
  counter.unlock();
  return number;
}

std::string plainNumber(double n) {
  // Finite whole numbers have no decimals (-5 gives "-5"); any other value gets two (0.5 gives
  // "0.50", 1.005 gives "1.01").
  if (std::isfinite(n) && n == std::floor(n)) return base::wholeNumber(n);
  return base::fixedText(n, 2);
}

base::Date today() { return common::today(platform::clock::processClock()); }

}  // namespace tool
