// What key and filter expressions read: one record image of a table.
#pragma once

#include "platform/dbf/dbf_field.h"
#include "platform/dbf/table.h"

namespace platform::dbf {

// Reads fields from a record image it does not own: record_ is a view, so the record buffer and
// the Table must outlive the Context.
class Table::Context : public RecordContext {
 public:
  Context(const Table& table, std::string_view record, uint32_t recno, bool withPendingMemos)
      : table_(table), record_(record), recno_(recno), withPending_(withPendingMemos) {}

  std::optional<Value> field(std::string_view upperName) const override {
    return fieldAt(table_.header_.fieldIndex(upperName));
  }
  std::optional<Value> fieldAt(int i) const override {
    // A negative or too-large index gives nullopt rather than an error.
    if (i < 0 || static_cast<size_t>(i) >= table_.header_.fields.size()) return std::nullopt;
    const FieldDef& f = table_.header_.fields[static_cast<size_t>(i)];
    // Null is checked first, so a null memo field never reaches the memo file.
    if (fieldIsNull(table_.header_, f, record_.data())) return nullValue(f);
    if (f.type == 'M') {
      if (withPending_) {
        // With withPending_, a memo text set but not yet written wins over the block stored in the
        // record.
        for (const auto& [k, text] : table_.pendingMemos_) {
          if (k == static_cast<size_t>(i)) return Value::character(text);
        }
      }
      if (!table_.memo_) return Value::character({});
      return Value::character(table_.memo_->read(decodeMemoBlock(f, record_.data() + f.offset)));
    }
    return decodeField(f, record_.data() + f.offset);
  }
  // Deletion is the '*' in the first byte; an empty image counts as not deleted.
  bool deleted() const override { return !record_.empty() && record_[0] == '*'; }
  uint32_t recno() const override { return recno_; }

 private:
  const Table& table_;
  std::string_view record_;
  uint32_t recno_;
  bool withPending_;
};

}  // namespace platform::dbf
