/*
 * Moves values between the office application's dbf fields and the types the shop imports use. The
 * getters read a field whatever its stored type, and the put overloads convert a value to the
 * field's type, calling one another for text, number and date. seekExact and nextExact narrow an
 * index seek to records whose whole key matches, and takeNumber hands out counter numbers under a
 * record lock. OfficeTable opens a table with its indexes for one scope and closes it in its
 * destructor.
 */
#include "tool/shops/office_records.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/dbf/expr.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::shops {

using platform::dbf::Table;
using platform::dbf::Value;

// A field the table lacks gives "". A numeric field goes through wholeNumber, so its decimals are
// not shown.
std::string fieldText(const Table& table, std::string_view name) {
  if (table.fieldIndex(name) < 0) return {};
  const Value v = table.getField(name);
  switch (v.type) {
    case Value::Type::kCharacter: return v.text;
    case Value::Type::kNumeric: return wholeNumber(v.number);
    case Value::Type::kDate: return common::dtoc(common::Date::fromJulian(v.julian));
    case Value::Type::kLogical: return v.logical ? "T" : "F";
  }
  return {};
}

std::string fieldTrimmed(const Table& table, std::string_view name) { return base::trimBlanks(fieldText(table, name)); }

double fieldNumber(const Table& table, std::string_view name) {
  if (table.fieldIndex(name) < 0) return 0;
  const Value v = table.getField(name);
  if (v.type == Value::Type::kNumeric) return v.number;
  if (v.type != Value::Type::kCharacter) return 0;
  // A text field gives the number it begins with, as base::val reads it.
  return base::val(v.text);
}

common::Date fieldDate(const Table& table, std::string_view name) {
  if (table.fieldIndex(name) < 0) return {};
  const Value v = table.getField(name);
  if (v.type == Value::Type::kDate) return common::Date::fromJulian(v.julian);
  if (v.type == Value::Type::kCharacter) return common::ctod(v.text);
  return {};
}

namespace {

const platform::dbf::FieldDef* fieldOf(const Table& table, std::string_view name) {
  const int i = table.fieldIndex(name);
  return i < 0 ? nullptr : &table.field(static_cast<size_t>(i));
}

// The number as a text field shows it: whole, or with up to two decimals.
std::string numberText(double n) {
  // Whole values print without decimals; any other value prints with two, so 2.5 becomes "2.50".
  if (n == std::floor(n)) return wholeNumber(n);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", n);
  return text;
}

}  // namespace

void put(Table& table, std::string_view name, std::string_view text) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  switch (f->type) {
    case 'N':
    // The text is parsed first and then written through the typed overload, so the width check and
    // its trace apply here too.
    case 'F': put(table, name, base::val(text)); return;
    case 'D': put(table, name, common::ctod(text)); return;
    // Only a first character T, J or Y gives true; empty text and anything else give false.
    case 'L': table.putLogical(name, !text.empty() && (text[0] == 'T' || text[0] == 'J' || text[0] == 'Y')); return;
    default: {
      // A memo field takes the whole text; any other field is cut to its length in bytes.
      std::string cut(text.substr(0, f->type == 'M' ? text.size() : static_cast<size_t>(f->length)));
      table.putString(name, std::move(cut));
    }
  }
}

void put(Table& table, std::string_view name, double number) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  if (f->type != 'N' && f->type != 'F') {
    put(table, name, numberText(number));
    return;
  }
  // Only a data-width error is caught and traced, and the field then keeps its old value. Any
  // other DbfError goes on to the caller.
  try {
    table.putNumber(name, number);
  } catch (const platform::dbf::DbfError& e) {
    if (e.genCode() != platform::dbf::kEgDataWidth) throw;
    DEBBUCH("ERROR FELD " + std::string(name) + " " + numberText(number) + " zu breit");
  }
}

void put(Table& table, std::string_view name, common::Date date) {
  const platform::dbf::FieldDef* f = fieldOf(table, name);
  if (f == nullptr) return;
  if (f->type == 'D') {
    table.putDate(name, date.julian());
  } else {
    // A field that is not a date gets the dtoc text through the text overload, so that text is cut
    // to the field's width.
    put(table, name, std::string_view(common::dtoc(date)));
  }
}

namespace {

// The current record as a key expression reads it.
class RecordOf : public platform::dbf::RecordContext {
 public:
  // Holds a reference, so it must not outlive the table it reads.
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
  // The key expression is compiled anew from the current order on each call.
  const platform::dbf::Expression expression = platform::dbf::Expression::compile(table.orderKey());
  const std::string sought(base::trimBlanksRight(key.text));
  while (!table.eof()) {
    const Value k = expression.evaluate(RecordOf(table));
    // Numeric and date keys have no prefix matches, so the first record the seek found decides.
    if (key.type == Value::Type::kNumeric) return k.type == key.type && k.number == key.number;
    if (key.type == Value::Type::kDate) return k.type == key.type && k.julian == key.julian;
    const std::string_view text = base::trimBlanksRight(k.text);
    if (text == sought) return true;
    // The index keeps all keys that begin with the sought text together, so the first key that no
    // longer begins with it ends the search with false.
    if (text.substr(0, sought.size()) != sought) return false;
    table.skip(1);
  }
  return false;
}

}  // namespace

bool seekExact(Table& table, const Value& key) {
  // A failed seek means no key even begins with the value.
  if (!table.seek(key)) return false;
  return settleExact(table, key);
}

bool nextExact(Table& table, const Value& key) {
  // Skips first, so the record already matched is not returned again.
  table.skip(1);
  return settleExact(table, key);
}

bool lockWaiting(Table& table) {
  // One try plus up to ten retries 200 ms apart, about two seconds in all.
  bool locked = table.rlock();
  for (int tries = 0; !locked && tries < 10; ++tries) {
    platform::clock::processClock().sleepFor(std::chrono::milliseconds(200));
    locked = table.rlock();
  }
  return locked;
}

std::optional<long> takeNumber(Table& counter) {
  counter.goTop();
  if (counter.eof()) {
    // On an empty counter, NUMMER reads as 0, so the first number is 1.
    counter.appendBlank();  // stays locked until the number is stored
  } else {
    if (!lockWaiting(counter)) return std::nullopt;
  }
  // A stored 7000 gives 7001; lround keeps a stored value like 6999.9999 from dropping a number.
  const long number = std::lround(fieldNumber(counter, "NUMMER")) + 1;
  put(counter, "NUMMER", static_cast<double>(number));
  // The new number is committed before unlocking, so the next process that locks the record reads
  // it.
  counter.commit();
  counter.unlock();
  return number;
}

common::Date today() { return common::today(platform::clock::processClock()); }

}  // namespace tool::shops

namespace tool::shops {

// On any failure table_ stays null, so the object tests false; the areas already opened are
// closed.
OfficeTable::OfficeTable(std::string_view name, const std::vector<std::string>& indexes, int order) {
  opened_ = DBFOPEN(name);
  if (opened_.empty()) return;
  Table* table = workAreas().table(static_cast<int>(opened_[0]));
  if (table == nullptr) return;
  for (const std::string& index : indexes) {
    // Each index file is checked before any is attached, so a missing one is traced by its name.
    if (findTableFile(index + ".NTX").empty()) {
      DEBBUCH("ERROR FILE " + toolFileName(index + ".NTX"));
      close();
      return;
    }
  }
  if (!indexes.empty()) {
    if (!attachIndexes(*table, indexes)) {
      close();
      return;
    }
    // The order is set only when indexes are given; otherwise the table stays in record order.
    table->setOrder(order);
  }
  table->goTop();
  table_ = table;
}

OfficeTable::~OfficeTable() { close(); }

void OfficeTable::close() {
  // opened_ is cleared, so a second call (such as from the destructor) does nothing.
  table_ = nullptr;
  if (!opened_.empty()) DBFCLOSE(opened_);
  opened_.clear();
}

}  // namespace tool::shops

namespace tool::shops {

bool appendRecord(Table& table) {
  try {
    table.appendBlank();
    return true;
  } catch (const platform::dbf::DbfError& e) {
    // Only a busy append lock becomes false; any other DbfError goes on to the caller.
    if (e.genCode() != platform::dbf::kEgAppendLock) throw;
    DEBBUCH("ERROR APPEND " + platform::path::fileNameOf(table.path()));
    return false;
  }
}

}  // namespace tool::shops
