/*
 * Appends records by field name to tables whose field types are not known in advance: each value
 * is converted to its field's type, and names the table lacks are dropped. tryAppend writes every
 * plain field in one appendRecord call, then puts the memo fields into the new record under its
 * lock, commits and unlocks. appendConverted tries once, and appendConvertedWaiting retries
 * through tryingTwoSeconds. ReadOnlyTable holds a work area for the span of a scope and then
 * selects the caller's area again.
 */
#include <cstdlib>

#include "tool/partners/records.h"
#include "base/ascii.h"
#include "base/date.h"
#include "base/xbase_number.h"
#include "platform/dbf/error.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/tables.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// A value that is already of the field's kind passes unchanged; any other value goes through its
// text. A number field gets base::val of it and a date field ctod of it. A logical field is true
// only for a leading upper-case T after trimming. A character field keeps at most its length in
// characters, for example 20 for C20.
Value converted(const platform::dbf::FieldDef& f, const Value& v) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y':
      if (v.type == Value::Type::kNumeric) return v;
      return Value::numeric(base::val(common::valueText(v)));
    case 'D':
    case 'T':
      if (v.type == Value::Type::kDate) return v;
      return Value::date(base::ctod(common::valueText(v)).julian());
    case 'L':
      if (v.type == Value::Type::kLogical) return v;
      return Value::boolean(base::trimBlanks(common::valueText(v)).starts_with("T"));
    case 'M': return Value::character(common::valueText(v));
    default: return Value::character(common::valueText(v).substr(0, f.length));
  }
}

}  // namespace

namespace {

// The record appended, committed and unlocked; false when the append lock or a file lock keeps it out.
bool tryAppend(Table& table, const Fields& values) {
  Fields plain;
  Fields memos;
  for (const auto& [name, value] : values) {
    const int i = table.fieldIndex(name);
    if (i < 0) continue;
    const platform::dbf::FieldDef& f = table.field(static_cast<size_t>(i));
    (f.type == 'M' ? memos : plain).emplace_back(name, converted(f, value));
  }
  try {
    table.appendRecord(plain);
  } catch (const platform::dbf::DbfError& e) {
    // Only a busy append lock becomes false; every other table error reaches the caller.
    if (e.genCode() != platform::dbf::kEgAppendLock) throw;
    return false;
  }
  // Memos go in after the append, onto the record the append left current.
  for (const auto& [name, value] : memos) table.putField(name, value);
  table.commit();
  table.unlock();
  return true;
}

bool appendFailed(const Table& table) {
  DEBBUCH("ERROR APPEND " + platform::path::fileNameOf(table.path()));
  return false;
}

}  // namespace

bool appendConverted(Table& table, const Fields& values) { return tryAppend(table, values) || appendFailed(table); }

bool appendConvertedWaiting(Table& table, const Fields& values) {
  // The engine gives up on a held append lock after a second or so, on a file lock at once.
  return tryingTwoSeconds([&] { return tryAppend(table, values); }) || appendFailed(table);
}

// A failed use leaves area_ at 0 and table_ null. A missing tag still sets area_, so the
// destructor closes that area even though table() is null.
ReadOnlyTable::ReadOnlyTable(const std::string& path, std::string_view alias, std::string_view tag) {
  platform::dbf::WorkAreas& areas = workAreas();
  previous_ = areas.selected();
  if (!areas.use(path, alias, /*shared=*/true, /*readOnly=*/true, /*structuralIndex=*/true)) return;
  area_ = areas.selected();
  if (areas.current().setOrder(tag)) table_ = &areas.current();
}

ReadOnlyTable::~ReadOnlyTable() {
  platform::dbf::WorkAreas& areas = workAreas();
  if (area_ != 0) areas.close(area_);
  if (previous_ != 0) areas.select(previous_);
}

}  // namespace tool::partners
