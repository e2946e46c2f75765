// One open table: its DBF file, its memo file and its attached indexes, with the record pointer and
// the locks of one work area. A Table is used by one thread at a time; two Tables on one file (two
// threads or two processes) exclude each other through OFD locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"
#include "platform/dbf/index.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/memo.h"
#include "platform/dbf/os_file.h"
#include "platform/dbf/value.h"

namespace platform::dbf {

struct OpenOptions {
  bool shared = true;
  bool readOnly = false;
  bool structuralIndex = true;  // open the CDX of the table's name with it, when there is one
  // Compare the structural CDX's tags with the records when opening, and rebuild it when they differ
  // (see checkOrders). For a table that other programs may have changed without its indexes, or whose
  // writer crashed before the change marks existed.
  bool checkOrders = false;
  LockLayout layout;  // LockLayout::visualFoxPro() for the tables of a Visual FoxPro program
  const platform::clock::Clock* clock = nullptr;  // the date of the last change; null: the process's clock
};

// What a commit promises. kDurable: the table, its memos and its indexes are on the disk when it
// returns (the only copy of something). kVisible: everything is written through to the files, where
// every other process reads it at once, and a killed process loses nothing; only a crash of the
// machine may, so it suits a change that a later run makes again, or a batch synced once at its end.
enum class Commit { kDurable, kVisible };

struct CreateOptions {
  MemoKind memo = MemoKind::kFpt;  // format of the memo file when the table has memo fields
  uint32_t fptBlockSize = 64;
  uint8_t codePageMark = 0x02;                    // code page 850
  const platform::clock::Clock* clock = nullptr;  // the header's date; null: the process's clock
};

class Table {
 public:
  // Throws DbfError: kEgOpen when the file cannot be opened or is held in a conflicting mode,
  // kEgCorruption when its header does not add up.
  static std::unique_ptr<Table> open(const std::string& path, const OpenOptions& options = {});
  // Creates the table file (and its memo file when a field is a memo); an existing file is replaced.
  // Nothing is written when the field list is not valid.
  static void create(const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& options = {});

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();  // writes a pending record, releases every lock
  void close();

  // Structure.
  const std::string& path() const { return file_.path(); }
  const DbfHeader& header() const { return header_; }
  size_t fieldCount() const { return header_.fields.size(); }
  const FieldDef& field(size_t i) const { return header_.fields.at(i); }
  int fieldIndex(std::string_view name) const;  // case-insensitive, -1 when absent
  bool shared() const { return options_.shared; }
  bool readOnly() const { return options_.readOnly; }
  MemoFile* memo() const { return memo_.get(); }

  // Record count, re-read from the header (LASTREC).
  uint32_t lastRec();

  // Indexes and orders. Order 0 is record order; orders 1.. are the structural CDX's tags and then the
  // tags of each attached file, in the order they were attached.
  void addIndex(const std::string& path);  // NTX or CDX
  void clearIndexes();                     // closes every attached file except the structural CDX
  // SET INDEX TO: replaces the attached files by these, in this order, and sets order 1 when there is one.
  void setIndexes(const std::vector<std::string>& paths);
  bool hasStructuralIndex() const { return structural_ != nullptr; }
  size_t orderCount() const { return orders_.size(); }
  int order() const { return order_; }
  void setOrder(int n);                     // throws DbfError(kEgNoOrder) for a number out of range
  bool setOrder(std::string_view tagName);  // false when no order has that name
  std::string orderName(int n = -1) const;
  std::string orderKey(int n = -1) const;
  // Whether the key expression of an order could be compiled (else its file is read-only).
  bool orderWritable(int n = -1) const;

  // Creates an NTX file on a key expression and makes it the current order.
  void createIndex(const std::string& ntxPath, std::string_view keyExpression, std::string_view forExpression = {},
                   bool unique = false);
  // Adds a tag to the structural CDX (created with its header flag when missing) and makes it current.
  void createTag(std::string_view tagName, std::string_view keyExpression, std::string_view forExpression = {},
                 bool unique = false, bool descending = false);
  void reindex();
  // Reads every order of the attached files and compares it with the keys of the records; rebuilds the
  // files whose orders differ (a counted record missing, an entry too many or under another key) and
  // those left interrupted. Needs write access; in shared mode it waits up to ten seconds for the file
  // lock. Returns the number of files rebuilt.
  size_t checkOrders();

  // Positioning. Deleted records (while hidden) and records the filter rejects are passed over.
  void goTop();
  void goBottom();
  void skip(int64_t n = 1);
  void gotoRecord(uint32_t recno);  // any record, hidden or not; beyond the end: EOF
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  // Seek in the current order: a character key finds the first key that begins with the text, a
  // numeric or date key the equal one. Without a match: EOF, or with soft the next greater key.
  bool seek(const Value& key, bool soft = false);
  bool seek(std::string_view text, bool soft = false) { return seek(Value::character(std::string(text)), soft); }

  void setHideDeleted(bool hide) { hideDeleted_ = hide; }
  bool hideDeleted() const { return hideDeleted_; }
  void setFilter(std::function<bool(Table&)> filter);
  void setFilterExpression(std::string_view expression);  // throws DbfError for an invalid one
  void clearFilter();

  // Fields of the current record (at EOF: the blank record).
  Value getField(std::string_view name) const;
  Value getField(size_t index) const;
  std::string getString(std::string_view name) const;  // character or memo text, blanks kept
  double getNumber(std::string_view name) const;
  int32_t getDate(std::string_view name) const;  // julian day, 0 for empty
  bool getLogical(std::string_view name) const;
  // Changes the current record; in shared mode it must be locked (else DbfError kEgUnlocked).
  void putField(std::string_view name, const Value& value);
  void putField(size_t index, const Value& value);
  void putString(std::string_view name, std::string text) { putField(name, Value::character(std::move(text))); }
  void putNumber(std::string_view name, double n) { putField(name, Value::numeric(n)); }
  void putDate(std::string_view name, int32_t julian) { putField(name, Value::date(julian)); }
  void putLogical(std::string_view name, bool b) { putField(name, Value::boolean(b)); }
  bool deleted() const { return !buf_.empty() && buf_[0] == '*'; }
  void deleteRecord();
  void recall();

  // Appends a blank record and goes to it. In shared mode it waits a little for the append lock and
  // throws DbfError(kEgAppendLock) when it stays busy; the new record stays locked until unlock.
  void appendBlank();
  // Appends a record that holds these values from its first write on (the other fields blank) and goes
  // to it, locked as after appendBlank: a process killed at any point leaves the whole record or none.
  // Memo fields cannot be given here.
  void appendRecord(const std::vector<std::pair<std::string, Value>>& values);
  void commit(Commit how = Commit::kDurable);  // writes the pending record and the files' changes
  // Writes the current record when it changed, with its keys; under exclusive use records and index
  // pages may stay in memory until unlock, commit or close. For a table refilled on every run, whose
  // one commit is at its end.
  void flush();
  void zap();     // needs exclusive use

  // Locks (no-ops that succeed for a table opened exclusively).
  bool rlock();                     // the current record, after releasing every other lock
  bool lockRecord(uint32_t recno);  // one more record
  bool flock();                     // the whole file, after releasing every record lock
  void unlock();                    // every lock
  void unlockRecord(uint32_t recno);
  bool isLocked(uint32_t recno) const;
  // The bytes this table's locks take in its file under its layout.
  const TableLocks& lockBytes() const { return locks_; }
  bool fileLocked() const { return fileLocked_; }
  std::vector<uint32_t> lockedRecords() const { return {locked_.begin(), locked_.end()}; }

 private:
  struct Order {
    IndexFile* file = nullptr;
    size_t tag = 0;
    std::optional<Expression> key;
    std::optional<Expression> filter;  // FOR condition
    std::string compileError;          // why the file is not writable
  };
  class Context;

  Table(File file, const OpenOptions& options);
  void load();
  void placeLocks(bool structuralOpened);
  Expression compileExpression(std::string_view source) const;
  void trimUncounted();
  void openMemo();
  void attach(std::unique_ptr<IndexFile> file, bool structural);
  void rebuildOrders();
  IndexTag& tagOf(const Order& o) const { return o.file->tag(o.tag); }
  const Order* currentOrder() const { return order_ > 0 ? &orders_[static_cast<size_t>(order_ - 1)] : nullptr; }

  // No one else writes a table held exclusively: what this handle knows of it is the file's state.
  bool exclusiveUse() const { return !options_.shared && !options_.readOnly; }
  const platform::clock::Clock& clock() const {
    return options_.clock ? *options_.clock : platform::clock::processClock();
  }
  void refreshCount();
  void writePendingCount();
  uint64_t recordOffset(uint32_t recno) const {
    return header_.headerLength + static_cast<uint64_t>(recno - 1) * header_.recordLength;
  }
  bool readRecord(uint32_t recno);  // false when it lies beyond the file
  void readInto(uint32_t recno, std::string& out);
  void setPhantom();
  bool hidden();
  bool loadVisible(uint32_t recno);  // reads recno and says whether it is shown

  // The key bytes of a record image in an order; nullopt when its FOR condition leaves it out.
  std::optional<std::string> keyForImage(const Order& o, const std::string& record, uint32_t recno,
                                         bool withPendingMemos) const;
  bool walkIndexed(std::optional<KeyEntry> e, bool forward);
  std::optional<KeyEntry> stepFrom(const KeyEntry& from, bool forward);
  bool walkNatural(uint32_t recno, bool forward);
  std::optional<KeyEntry> currentEntry();
  bool stepOnce(bool forward);
  void goEnd(bool top);
  bool skipCached(bool forward);

  std::vector<IndexFile*> indexFiles() const;
  void beginChanges();
  void endChanges();
  void repair(IndexFile& file);
  void rebuildFiles(const std::vector<IndexFile*>& files);
  void storeRecord();
  void writeAppendBatch();
  void checkWritable(bool needRecordLock) const;
  void ensureWritableIndexes() const;
  void writeHeaderCount();
  std::string blankRecord() const;
  std::vector<KeyList> collectAllKeys(const std::vector<const Order*>& orders, const std::vector<KeyFormat>& formats);
  TagDefinition defineTag(std::string_view name, std::string_view keyExpression, std::string_view forExpression,
                          bool unique, bool descending, int maxKey);
  void releaseRecordLocks();
  bool tryAppendLock();
  struct AutoIncrement {
    size_t field;
    uint32_t next;  // the value after the one taken
  };
  std::vector<AutoIncrement> takeAutoIncrements(std::string& image) const;
  void appendImage(const std::string& image);

  File file_;
  OpenOptions options_;
  TableLocks locks_;  // where this table's record, file and append locks lie
  DbfHeader header_;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<IndexFile> structural_;
  std::vector<std::unique_ptr<IndexFile>> attached_;
  std::vector<Order> orders_;
  int order_ = 0;

  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool found_ = false;
  std::string buf_;   // current record as it is to be written
  std::string orig_;  // current record as read
  bool dirty_ = false;
  std::vector<std::pair<size_t, std::string>> pendingMemos_;
  std::optional<KeyEntry> entry_;  // position in the current order, when known

  bool hideDeleted_ = true;
  std::function<bool(Table&)> filter_;
  std::shared_ptr<Expression> filterExpr_;

  std::set<uint32_t> locked_;
  bool fileLocked_ = false;
  bool headerDated_ = false;
  bool countPending_ = false;  // exclusive use: the header's record count is written at commit/unlock
  // Exclusive use: the keys of a record just appended go into the indexes when it is written, so
  // that a blank key is not inserted only to be replaced.
  bool keysPending_ = false;
  bool recordPending_ = false;  // exclusive use: the appended record is stored at flush
  // Exclusive use: records appended in a row, written together (with the EOF byte) before any read of
  // them and before the record count.
  static constexpr size_t kAppendBatchBytes = 256 * 1024;
  std::string appendBatch_;
  uint32_t appendBatchFirst_ = 0;
};

}  // namespace platform::dbf
