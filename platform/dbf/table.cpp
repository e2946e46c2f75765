#include "platform/dbf/table.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "base/ascii.h"
#include "base/byte_order.h"
#include "platform/dbf/dbf_field.h"
#include "platform/dbf/table_context.h"
#include "platform/file/file.h"

namespace platform::dbf {

namespace {

std::string existingOrNew(const std::string& path) {
  std::string found = findCaseInsensitive(path);
  return found.empty() ? path : found;
}

}  // namespace

Table::Table(File file, const OpenOptions& options) : file_(std::move(file)), options_(options) {}

Table::~Table() {
  try {
    close();
  } catch (...) {
    // A destructor cannot report; the pending record is lost only when the disk fails.
  }
}

void Table::close() {
  if (!file_.isOpen()) return;
  try {
    flush();
  } catch (...) {
    dirty_ = false;  // the record that could not be written is given up with the table
    pendingMemos_.clear();
    unlock();
    orders_.clear();
    attached_.clear();
    structural_.reset();
    memo_.reset();
    file_.close();
    throw;
  }
  unlock();
  orders_.clear();
  attached_.clear();
  structural_.reset();
  memo_.reset();
  file_.close();  // releases the open-mode lock with the description
}

std::unique_ptr<Table> Table::open(const std::string& path, const OpenOptions& options) {
  const std::string real = findCaseInsensitive(path);
  if (real.empty()) throw DbfError(kEgOpen, "Open error (file not found)", path, 0, ENOENT);
  File f(real, options.readOnly ? File::Mode::kReadOnly : File::Mode::kReadWrite);
  std::unique_ptr<Table> t(new Table(std::move(f), options));
  const bool exclusive = !options.shared && !options.readOnly;
  if (!t->file_.tryLock(options.layout.openModeOffset, 1, exclusive)) {
    throw DbfError(kEgOpen, "Open error (table in use)", real, 0, EACCES);
  }
  t->load();
  const std::string cdx = options.structuralIndex ? findCaseInsensitive(replaceExtension(real, ".cdx")) : "";
  t->placeLocks(!cdx.empty());
  t->trimUncounted();
  t->openMemo();
  if (!cdx.empty()) t->attach(IndexFile::open(cdx, options.readOnly, options.layout), true);
  if (options.checkOrders && !options.readOnly) t->checkOrders();
  t->goTop();
  return t;
}

void Table::load() {
  uint8_t fixed[32];
  if (file_.readAt(0, fixed, sizeof fixed) < sizeof fixed) {
    throw DbfError(kEgCorruption, "Corruption detected (file too short)", path());
  }
  header_ = DbfHeader::parseFixed(fixed, path());
  const uint64_t size = file_.size();
  if (size < header_.headerLength) throw DbfError(kEgCorruption, "Corruption detected (header length)", path());
  std::string bytes(header_.headerLength, '\0');
  file_.readAt(0, bytes.data(), bytes.size());
  header_.parseFields(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path());
  if (header_.headerLength + static_cast<uint64_t>(header_.recordCount) * header_.recordLength > size) {
    throw DbfError(kEgCorruption, "Corruption detected (record count beyond the end of the file)", path());
  }
  setPhantom();
}

// Whole records and an EOF byte beyond the record count are what an append leaves that a crash stopped
// before it counted its record. Readers that follow the count never see them, readers that stop at the
// EOF byte would; a writer cuts them off (under the append lock, when it can have it at once), so that
// every reader sees the same table.
void Table::trimUncounted() {
  if (options_.readOnly) return;
  const bool shared = options_.shared;
  if (shared && !file_.tryLock(locks_.appendOffset, 1, true)) return;
  HeldLock appendLock(shared ? &file_ : nullptr, locks_.appendOffset, 1);
  refreshCount();
  const uint64_t end = recordOffset(header_.recordCount + 1);
  const uint64_t size = file_.size();
  if (size <= end + 1 || (size - end - 1) % header_.recordLength != 0) return;
  char last = 0;
  file_.readExact(size - 1, &last, 1, "end of file");
  if (last != DbfHeader::kEofByte) return;
  const char eofByte = DbfHeader::kEofByte;
  file_.writeAt(end, &eofByte, 1);
  file_.truncate(end + 1);
}

// A table that has a structural index (its header says so, or one was opened with it) is locked where
// programs that keep its CDX lock it; layouts other than Visual FoxPro's do not tell them apart.
void Table::placeLocks(bool structuralOpened) {
  const bool structural = structuralOpened || (header_.tableFlags & DbfHeader::kFlagCdx) != 0;
  locks_ = options_.layout.forTable(header_.headerLength, header_.recordLength, structural);
}

void Table::openMemo() {
  const MemoKind kind = header_.memoKind();
  if (kind == MemoKind::kNone) return;
  const std::string want = replaceExtension(path(), kind == MemoKind::kFpt ? ".fpt" : ".dbt");
  const std::string real = findCaseInsensitive(want);
  if (real.empty()) throw DbfError(kEgOpen, "Open error (memo file not found)", want, 0, ENOENT);
  memo_ = MemoFile::open(real, kind, options_.readOnly, options_.layout);
}

void Table::create(const std::string& pathIn, const std::vector<FieldDef>& fields, const CreateOptions& options) {
  DbfHeader header = DbfHeader::forNewTable(fields, options.memo, options.codePageMark,
                                            options.clock ? *options.clock : platform::clock::processClock());
  const std::string path = existingOrNew(pathIn);
  // Written under temporary names and renamed, so that a table replaced by a new one is never left
  // half written.
  auto failed = [](const std::string& file) {
    const int err = errno;
    return DbfError(kEgCreate, std::string("Create error (") + std::strerror(err) + ")", file, 0, err);
  };
  std::optional<platform::file::ReplacementFile> memo;
  if (header.hasMemoFields()) {
    memo.emplace(existingOrNew(companionPath(path, options.memo == MemoKind::kDbt ? ".DBT" : ".FPT")));
    if (!memo->ok()) throw failed(memo->target());
    MemoFile::create(memo->temporaryPath(), header.memoKind(), LockLayout{}, options.fptBlockSize);
  }
  platform::file::ReplacementFile table(path);
  std::string bytes = header.serialize();
  bytes += DbfHeader::kEofByte;
  if (!table.write(bytes)) throw failed(path);
  if (memo && !memo->commit()) throw failed(memo->target());
  if (!table.commit()) throw failed(path);
  // The structural index of a table that was replaced would describe fields it no longer has.
  const std::string oldCdx = findCaseInsensitive(replaceExtension(path, ".cdx"));
  if (!oldCdx.empty() && !platform::file::removeFile(oldCdx)) throw failed(oldCdx);
}

int Table::fieldIndex(std::string_view name) const {
  // Field names are kept in upper case.
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    if (base::equalsNoCase(header_.fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

uint32_t Table::lastRec() {
  refreshCount();
  return header_.recordCount;
}

void Table::refreshCount() {
  if (exclusiveUse()) return;
  uint8_t b[4];
  if (file_.readAt(4, b, 4) < 4) throw DbfError(kEgCorruption, "Corruption detected (header)", path());
  header_.recordCount = base::getLe32(b);
}

std::string Table::blankRecord() const { return platform::dbf::blankRecord(header_); }

void Table::setPhantom() {
  recno_ = header_.recordCount + 1;
  buf_ = blankRecord();
  orig_ = buf_;
  dirty_ = false;
  pendingMemos_.clear();
  eof_ = true;
  entry_.reset();
}

// Records are read through the table file's shared mapping: no system call per record, other
// processes' writes seen at once, the file's size checked once per block of records.
void Table::readInto(uint32_t recno, std::string& out) {
  if (!appendBatch_.empty() && recno >= appendBatchFirst_) writeAppendBatch();
  const size_t len = header_.recordLength;
  out.resize(len);
  const uint64_t offset = recordOffset(recno);
  if (const char* p = file_.view(offset, len)) {
    std::memcpy(out.data(), p, len);
    return;
  }
  if (file_.readAt(offset, out.data(), len) < len) {
    throw DbfError(kEgCorruption,
                   "Corruption detected (record " + std::to_string(recno) + " beyond the end of the file)", path());
  }
}

bool Table::readRecord(uint32_t recno) {
  if (recno == 0) return false;
  if (recno > header_.recordCount) {
    refreshCount();
    if (recno > header_.recordCount) return false;
  }
  readInto(recno, buf_);
  orig_ = buf_;
  dirty_ = false;
  pendingMemos_.clear();
  recno_ = recno;
  eof_ = false;
  return true;
}

Value Table::getField(std::string_view name) const {
  const int i = fieldIndex(name);
  if (i < 0) throw DbfError(kEgNoVar, "Variable does not exist", std::string(name));
  return getField(static_cast<size_t>(i));
}

Value Table::getField(size_t index) const {
  const FieldDef& f = header_.fields.at(index);
  if (fieldIsNull(header_, f, buf_.data())) return nullValue(f);
  if (f.type == 'M') {
    for (const auto& [i, text] : pendingMemos_) {
      if (i == index) return Value::character(text);
    }
    if (!memo_) return Value::character({});
    return Value::character(memo_->read(decodeMemoBlock(f, buf_.data() + f.offset)));
  }
  return decodeField(f, buf_.data() + f.offset);
}

std::string Table::getString(std::string_view name) const {
  Value v = getField(name);
  if (v.type != Value::Type::kCharacter) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return std::move(v.text);
}

double Table::getNumber(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::kNumeric) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return v.number;
}

int32_t Table::getDate(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::kDate) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return v.julian;
}

bool Table::getLogical(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::kLogical) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return v.logical;
}

void Table::ensureWritableIndexes() const {
  for (const auto& o : orders_) {
    if (!o.key) {
      throw DbfError(kEgReadOnly, "Index cannot be updated: " + o.compileError, o.file->path());
    }
    if (o.file->readOnly()) throw DbfError(kEgReadOnly, "Index is read-only", o.file->path());
  }
}

void Table::checkWritable(bool needRecordLock) const {
  if (options_.readOnly) throw DbfError(kEgReadOnly, "Table is read-only", path());
  ensureWritableIndexes();
  if (needRecordLock && options_.shared && !fileLocked_ && !locked_.count(recno_)) {
    throw DbfError(kEgUnlocked, "Record not locked", path(), static_cast<int>(recno_));
  }
}

void Table::putField(std::string_view name, const Value& value) {
  const int i = fieldIndex(name);
  if (i < 0) throw DbfError(kEgNoVar, "Variable does not exist", std::string(name));
  putField(static_cast<size_t>(i), value);
}

void Table::putField(size_t index, const Value& value) {
  const FieldDef& f = header_.fields.at(index);
  if (eof_) return;  // as in xBase, a change of the blank record at the end changes nothing
  checkWritable(true);
  if (f.autoIncrement()) throw DbfError(kEgReadOnly, "Field is read-only", f.name);
  if (f.type == 'M') {
    if (value.type != Value::Type::kCharacter) throw DbfError(kEgDataType, "Data type error", f.name);
    if (!memo_) throw DbfError(kEgOpen, "No memo file", path());
    setFieldNull(header_, f, buf_.data(), value.null);
    const std::string text = value.null ? std::string() : value.text;
    dirty_ = true;
    for (auto& [i, pending] : pendingMemos_) {
      if (i == index) {
        pending = text;
        return;
      }
    }
    pendingMemos_.emplace_back(index, text);
    return;
  }
  writeField(header_, f, value, buf_.data());
  dirty_ = true;
}

void Table::deleteRecord() {
  if (eof_) return;
  checkWritable(true);
  buf_[0] = '*';
  dirty_ = true;
}

void Table::recall() {
  if (eof_) return;
  checkWritable(true);
  buf_[0] = ' ';
  dirty_ = true;
}

namespace {

// Write locks on the index files that one change touches, taken in the order of the files' identities
// so that two writers never each hold what the other waits for, each file's change mark written
// before the change writes anything. unlock() ends the change (in shared use: each file's change
// counter written and its mark cleared); the destructor gives up quietly what is still held.
// Members are destroyed after the destructor's body: the locks go after the files are abandoned.
class ChangeLocks {
 public:
  explicit ChangeLocks(std::vector<IndexFile*>& files) : files_(files) {
    std::sort(files_.begin(), files_.end(), [](IndexFile* a, IndexFile* b) { return a->fileId() < b->fileId(); });
    files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
    try {
      for (IndexFile* f : files_) {
        f->lockWrite();
        ++held_;
        f->beginChange();
      }
    } catch (...) {
      release(false);
      throw;
    }
  }
  // Given up half way: the files keep their marks and count as interrupted until they are rebuilt.
  ~ChangeLocks() { release(std::uncaught_exceptions() > unwinding_); }
  ChangeLocks(const ChangeLocks&) = delete;
  ChangeLocks& operator=(const ChangeLocks&) = delete;

  void unlock() {
    std::exception_ptr first;
    while (held_ > 0) {
      try {
        files_[--held_]->unlock();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  }

 private:
  void release(bool failed) noexcept {
    while (held_ > 0) {
      IndexFile* f = files_[--held_];
      if (failed) f->abandonChange();
      try {
        f->unlock();
      } catch (...) {}
    }
  }

  std::vector<IndexFile*>& files_;
  size_t held_ = 0;
  int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

std::vector<IndexFile*> Table::indexFiles() const {
  std::vector<IndexFile*> files;
  if (structural_) files.push_back(structural_.get());
  for (const auto& f : attached_) files.push_back(f.get());
  return files;
}

// Exclusive use: every index file's change mark is written before the first change after the table's
// last unlock or commit, and cleared by endChanges once the records, the record count and the index
// pages held in memory are all written.
void Table::beginChanges() {
  if (!exclusiveUse()) return;
  // Once per record appended or changed: the files are walked without collecting them first.
  if (structural_) structural_->beginChange();
  for (const auto& f : attached_) f->beginChange();
}

void Table::endChanges() {
  writeAppendBatch();
  writePendingCount();
  for (IndexFile* f : indexFiles()) f->endChange();
}

// Writes the current record. Under exclusive use records appended in a row are collected and written
// together (with the EOF byte) before any read of them and before the record count; a record still in
// that batch is changed there.
void Table::storeRecord() {
  const size_t len = header_.recordLength;
  if (exclusiveUse()) {
    const uint32_t batched = static_cast<uint32_t>(appendBatch_.size() / len);
    if (!appendBatch_.empty() && recno_ >= appendBatchFirst_ && recno_ < appendBatchFirst_ + batched) {
      std::memcpy(appendBatch_.data() + static_cast<size_t>(recno_ - appendBatchFirst_) * len, buf_.data(), len);
      recordPending_ = false;
      return;
    }
    if (recordPending_) {
      if (!appendBatch_.empty() && appendBatchFirst_ + batched != recno_) writeAppendBatch();
      if (appendBatch_.empty()) appendBatchFirst_ = recno_;
      appendBatch_ += buf_;
      recordPending_ = false;
      if (appendBatch_.size() >= kAppendBatchBytes) writeAppendBatch();
      return;
    }
  }
  file_.writeAt(recordOffset(recno_), buf_.data(), len);
  recordPending_ = false;
}

void Table::writeAppendBatch() {
  if (appendBatch_.empty()) return;
  appendBatch_ += DbfHeader::kEofByte;
  try {
    file_.writeAt(recordOffset(appendBatchFirst_), appendBatch_.data(), appendBatch_.size());
  } catch (...) {
    appendBatch_.pop_back();
    throw;
  }
  appendBatch_.clear();
}

// A change of the current record reaches the file in this order: its memos, its new keys, the record
// itself, then the removal of its old keys, so that it is found under a key at every moment; all of it
// under the change marks of the index files whose keys move. A record just appended under exclusive
// use gets its keys here, from its final image.
void Table::flush() {
  if (!dirty_ && !recordPending_ && !keysPending_) return;
  struct Change {
    IndexTag* tag;
    std::optional<std::string> before, after;
  };
  std::vector<Change> changes;
  std::vector<IndexFile*> files;
  std::optional<std::optional<std::string>> current;  // the key in the current order, when it moves
  try {
    for (size_t k = 0; k < orders_.size(); ++k) {
      const Order& o = orders_[k];
      if (!o.key) throw DbfError(kEgReadOnly, "Index cannot be updated: " + o.compileError, o.file->path());
      std::optional<std::string> before = keysPending_ ? std::nullopt : keyForImage(o, orig_, recno_, false);
      std::optional<std::string> after = keyForImage(o, buf_, recno_, true);
      if (static_cast<int>(k) + 1 == order_) current = after;
      if (before == after) continue;
      files.push_back(o.file);
      changes.push_back(Change{&tagOf(o), std::move(before), std::move(after)});
    }
  } catch (...) {
    // The change cannot be indexed: it is dropped, nothing is written. A record just appended keeps
    // its blank image.
    const bool appended = recordPending_ || keysPending_;
    buf_ = orig_;
    pendingMemos_.clear();
    if (dirty_ && appended) {
      dirty_ = false;
      flush();
    }
    dirty_ = false;
    throw;
  }
  for (const auto& [i, text] : pendingMemos_) {
    const FieldDef& f = header_.fields[i];
    const uint32_t block = memo_->write(text, decodeMemoBlock(f, orig_.data() + f.offset));
    encodeMemoBlock(f, block, buf_.data() + f.offset);
  }
  pendingMemos_.clear();
  beginChanges();
  ChangeLocks locks(files);
  for (Change& c : changes) {
    if (c.after) c.tag->insert(KeyEntry{std::move(*c.after), recno_});
  }
  if (dirty_ || recordPending_) storeRecord();
  if (!headerDated_ && dirty_) {
    DbfHeader h = header_;
    h.setToday(clock());
    uint8_t b[7];
    h.encodeDateAndCount(b);
    file_.writeAt(1, b, 3);
    headerDated_ = true;
  }
  for (const Change& c : changes) {
    if (c.before) c.tag->remove(KeyEntry{*c.before, recno_});
  }
  locks.unlock();
  keysPending_ = false;
  if (current) {
    if (*current)
      entry_ = KeyEntry{**current, recno_};
    else
      entry_.reset();
  }
  orig_ = buf_;
  dirty_ = false;
}

void Table::commit(Commit how) {
  flush();
  endChanges();
  if (how == Commit::kVisible) return;
  file_.sync();
  if (memo_) memo_->sync();
  for (IndexFile* f : indexFiles()) f->flush();
}

void Table::writePendingCount() {
  if (countPending_) writeHeaderCount();
}

void Table::writeHeaderCount() {
  writeAppendBatch();  // the count never points past records not yet written
  countPending_ = false;
  header_.setToday(clock());
  uint8_t b[7];
  header_.encodeDateAndCount(b);
  file_.writeAt(1, b, sizeof b);
  headerDated_ = true;
}

bool Table::tryAppendLock() {
  // Other appenders hold the lock only for a moment; a file lock elsewhere keeps it busy.
  for (int i = 0; i < 1000; ++i) {
    if (file_.tryLock(locks_.appendOffset, 1, true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A record joins the table in this order: the record, its keys, then the record count that makes it
// part of the table, under the change marks of the index files. Under exclusive use the record and its
// keys wait until it is changed or flushed, and the count until unlock or commit.
void Table::appendBlank() { appendImage(blankRecord()); }

void Table::appendRecord(const std::vector<std::pair<std::string, Value>>& values) {
  std::string image = blankRecord();
  for (const auto& [name, value] : values) {
    const int i = fieldIndex(name);
    if (i < 0) throw DbfError(kEgNoVar, "Variable does not exist", name);
    const FieldDef& f = header_.fields[static_cast<size_t>(i)];
    if (f.type == 'M') throw DbfError(kEgDataType, "Data type error", f.name);
    if (f.autoIncrement()) throw DbfError(kEgReadOnly, "Field is read-only", f.name);
    writeField(header_, f, value, image.data());
  }
  appendImage(image);
}

// Visual FoxPro's autoincrement fields: each new record takes its field's next value from the field
// descriptor, read under the append lock, since other programs count on from the file.
std::vector<Table::AutoIncrement> Table::takeAutoIncrements(std::string& image) const {
  std::vector<AutoIncrement> taken;
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    const FieldDef& f = header_.fields[i];
    if (!f.autoIncrement()) continue;
    uint8_t counter[5];
    file_.readExact(DbfHeader::descriptorOffset(i) + 19, counter, sizeof counter, "autoincrement counter");
    const uint32_t next = base::getLe32(counter);
    base::putLe32(base::bytes(image.data() + f.offset), next);
    setFieldNull(header_, f, image.data(), false);
    taken.push_back({i, next + counter[4]});
  }
  return taken;
}

void Table::appendImage(const std::string& given) {
  checkWritable(false);
  flush();
  const bool needLocks = options_.shared && !fileLocked_;
  if (needLocks && !tryAppendLock()) throw DbfError(kEgAppendLock, "Append lock failed", path());
  HeldLock appendLock(needLocks ? &file_ : nullptr, locks_.appendOffset, 1);
  refreshCount();
  const uint32_t newRec = header_.recordCount + 1;
  std::string blank = given;
  const std::vector<AutoIncrement> counters = takeAutoIncrements(blank);
  // Keys first: a key that cannot be computed leaves the table as it was. Under exclusive use the
  // keys come from the record's final image at flush; the blank image's are computed only if it
  // stays blank.
  std::vector<std::optional<std::string>> keys;
  if (!exclusiveUse()) {
    for (const Order& o : orders_) keys.push_back(keyForImage(o, blank, newRec, false));
  }
  if (needLocks) {
    releaseRecordLocks();
    if (!file_.tryLock(locks_.record(newRec), 1, true)) {
      throw DbfError(kEgAppendLock, "Append lock failed", path());
    }
    locked_.insert(newRec);
  }
  // Counted on before the record is written: a crash in between leaves a gap, never a number twice.
  for (const AutoIncrement& a : counters) {
    uint8_t next[4];
    base::putLe32(next, a.next);
    file_.writeAt(DbfHeader::descriptorOffset(a.field) + 19, next, sizeof next);
  }
  if (exclusiveUse()) {
    beginChanges();
    header_.recordCount = newRec;
    countPending_ = true;
  } else {
    std::vector<IndexFile*> files;
    for (size_t k = 0; k < orders_.size(); ++k) {
      if (keys[k]) files.push_back(orders_[k].file);
    }
    ChangeLocks locks(files);
    std::string rec = blank;
    rec += DbfHeader::kEofByte;
    file_.writeAt(recordOffset(newRec), rec.data(), rec.size());
    for (size_t k = 0; k < orders_.size(); ++k) {
      if (keys[k]) tagOf(orders_[k]).insert(KeyEntry{*keys[k], newRec});
    }
    header_.recordCount = newRec;
    writeHeaderCount();
    locks.unlock();
  }
  appendLock.release();

  recno_ = newRec;
  buf_ = blank;
  orig_ = buf_;
  dirty_ = false;
  pendingMemos_.clear();
  eof_ = bof_ = found_ = false;
  entry_.reset();
  if (exclusiveUse()) {
    recordPending_ = true;
    keysPending_ = true;
  } else if (order_ > 0 && keys[static_cast<size_t>(order_ - 1)]) {
    entry_ = KeyEntry{*keys[static_cast<size_t>(order_ - 1)], newRec};
  }
}

void Table::zap() {
  if (options_.shared) throw DbfError(kEgShared, "Exclusive required", path());
  checkWritable(false);
  dirty_ = false;
  keysPending_ = false;
  recordPending_ = false;
  countPending_ = false;
  appendBatch_.clear();
  pendingMemos_.clear();
  beginChanges();
  file_.truncate(header_.headerLength);
  const char eofByte = DbfHeader::kEofByte;
  file_.writeAt(header_.headerLength, &eofByte, 1);
  header_.recordCount = 0;
  writeHeaderCount();
  if (memo_) memo_->clear();
  for (IndexFile* f : indexFiles()) {
    IndexLock lock(f, true);
    f->clear();
    lock.unlock();
  }
  endChanges();
  goTop();
}

// Locks.

void Table::releaseRecordLocks() {
  for (uint32_t r : locked_) file_.unlock(locks_.record(r), 1);
  locked_.clear();
}

bool Table::rlock() {
  if (eof_) return false;
  flush();
  if (!options_.shared) return true;
  const TableLocks& l = locks_;
  const uint64_t mine = l.record(recno_);
  if (fileLocked_ && mine >= l.fileOffset && mine < l.fileOffset + l.fileLength) {
    // The record's byte is kept while the rest of the file lock goes, so that no one gets in between.
    if (mine > l.fileOffset) file_.unlock(l.fileOffset, mine - l.fileOffset);
    if (mine + 1 < l.fileOffset + l.fileLength) file_.unlock(mine + 1, l.fileOffset + l.fileLength - mine - 1);
    fileLocked_ = false;
    locked_.insert(recno_);
    return true;
  }
  if (fileLocked_) {
    file_.unlock(l.fileOffset, l.fileLength);
    fileLocked_ = false;
  }
  const bool held = locked_.count(recno_) > 0;
  for (uint32_t r : locked_) {
    if (r != recno_) file_.unlock(l.record(r), 1);
  }
  locked_.clear();
  if (held) {
    locked_.insert(recno_);
    return true;
  }
  if (!file_.tryLock(mine, 1, true)) return false;
  locked_.insert(recno_);
  readRecord(recno_);  // what another process wrote before we held the lock
  return true;
}

bool Table::lockRecord(uint32_t recno) {
  if (!options_.shared || fileLocked_ || locked_.count(recno)) return true;
  if (recno == 0) return false;
  if (!file_.tryLock(locks_.record(recno), 1, true)) return false;
  locked_.insert(recno);
  if (recno == recno_ && !eof_ && !dirty_) readRecord(recno_);
  return true;
}

bool Table::flock() {
  flush();
  if (!options_.shared) return true;
  if (fileLocked_) return true;
  // Our own record locks lie inside the range and merge into it.
  if (!file_.tryLock(locks_.fileOffset, locks_.fileLength, true)) {
    releaseRecordLocks();
    return false;
  }
  locked_.clear();
  fileLocked_ = true;
  if (!eof_) readRecord(recno_);
  return true;
}

void Table::unlock() {
  flush();
  endChanges();
  releaseRecordLocks();
  if (fileLocked_) {
    file_.unlock(locks_.fileOffset, locks_.fileLength);
    fileLocked_ = false;
  }
  // Nothing is held now: a structural index created meanwhile moves the locks where they belong.
  if (file_.isOpen()) placeLocks(structural_ != nullptr);
}

void Table::unlockRecord(uint32_t recno) {
  if (recno == recno_) flush();
  if (locked_.erase(recno)) file_.unlock(locks_.record(recno), 1);
}

bool Table::isLocked(uint32_t recno) const { return !options_.shared || fileLocked_ || locked_.count(recno) > 0; }

}  // namespace platform::dbf
