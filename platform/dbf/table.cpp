#include "platform/dbf/table.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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
  File f(real, options.readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite);
  std::unique_ptr<Table> t(new Table(std::move(f), options));
  const bool exclusive = !options.shared && !options.readOnly;
  if (!t->file_.tryLock(options.layout.openModeOffset, 1, exclusive)) {
    throw DbfError(kEgOpen, "Open error (table in use)", real, 0, EACCES);
  }
  t->load();
  t->openMemo();
  if (options.structuralIndex) {
    const std::string cdx = findCaseInsensitive(replaceExtension(real, ".cdx"));
    if (!cdx.empty()) t->attach(IndexFile::open(cdx, options.readOnly, options.layout), true);
  }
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

void Table::openMemo() {
  const MemoKind kind = header_.memoKind();
  if (kind == MemoKind::None) return;
  const std::string want = replaceExtension(path(), kind == MemoKind::Fpt ? ".fpt" : ".dbt");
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
    memo.emplace(existingOrNew(companionPath(path, options.memo == MemoKind::Dbt ? ".DBT" : ".FPT")));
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

std::string Table::blankRecord() const {
  return std::string(header_.recordLength, ' ');
}

void Table::setPhantom() {
  recno_ = header_.recordCount + 1;
  buf_ = blankRecord();
  orig_ = buf_;
  dirty_ = false;
  pendingMemos_.clear();
  eof_ = true;
  entry_.reset();
}

void Table::readInto(uint32_t recno, std::string& out) {
  if (!appendBatch_.empty() && recno >= appendBatchFirst_) writeAppendBatch();
  out.resize(header_.recordLength);
  const uint64_t offset = recordOffset(recno);
  const bool backwards = recno + 1 == lastRead_;
  const bool inRow = backwards || recno == lastRead_ + 1;
  lastRead_ = recno;
  const bool buffered = offset >= readAheadStart_ && offset + out.size() <= readAheadStart_ + readAhead_.size();
  if (exclusiveUse() && (buffered || inRow)) {
    if (!buffered) {
      constexpr uint64_t kReadAhead = 64 * 1024;
      const uint64_t length = std::max<uint64_t>(kReadAhead, out.size());
      readAheadStart_ = offset;
      // Walking backwards, the block ends with this record.
      if (backwards) readAheadStart_ = std::max<uint64_t>(header_.headerLength, offset + out.size() - std::min(length, offset + out.size()));
      readAhead_.resize(length);
      readAhead_.resize(file_.readAt(readAheadStart_, readAhead_.data(), readAhead_.size()));
    }
    if (offset >= readAheadStart_ && offset + out.size() <= readAheadStart_ + readAhead_.size()) {
      std::memcpy(out.data(), readAhead_.data() + (offset - readAheadStart_), out.size());
      return;
    }
  }
  if (file_.readAt(offset, out.data(), out.size()) < out.size()) {
    throw DbfError(kEgCorruption, "Corruption detected (record " + std::to_string(recno) + " beyond the end of the file)",
                   path());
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
  if (v.type != Value::Type::Character) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return std::move(v.text);
}

double Table::getNumber(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::Numeric) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return v.number;
}

int32_t Table::getDate(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::Date) throw DbfError(kEgDataType, "Data type error", std::string(name));
  return v.julian;
}

bool Table::getLogical(std::string_view name) const {
  const Value v = getField(name);
  if (v.type != Value::Type::Logical) throw DbfError(kEgDataType, "Data type error", std::string(name));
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
  if (f.type == 'M') {
    if (value.type != Value::Type::Character) throw DbfError(kEgDataType, "Data type error", f.name);
    if (!memo_) throw DbfError(kEgOpen, "No memo file", path());
    for (auto& [i, text] : pendingMemos_) {
      if (i == index) {
        text = value.text;
        dirty_ = true;
        return;
      }
    }
    pendingMemos_.emplace_back(index, value.text);
    dirty_ = true;
    return;
  }
  encodeField(f, value, buf_.data() + f.offset);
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

void Table::insertBlankKeys() {
  keysPending_ = false;
  for (size_t k = 0; k < orders_.size() && k < blankKeys_.size(); ++k) {
    const Order& o = orders_[k];
    const auto& key = blankKeys_[k];
    if (!key) continue;
    IndexLock lock(o.file, true);
    tagOf(o).insert(KeyEntry{*key, recno_});
    lock.unlock();
    if (static_cast<int>(k) + 1 == order_) entry_ = KeyEntry{*key, recno_};
  }
}

void Table::writePendingRecord() {
  recordPending_ = false;
  if (orders_.empty()) {
    // No index can point at these records before they are written: they go out in batches.
    const size_t len = header_.recordLength;
    if (appendBatch_.empty() || appendBatchFirst_ + appendBatch_.size() / len != recno_) {
      writeAppendBatch();
      appendBatchFirst_ = recno_;
    }
    appendBatch_ += buf_;
    if (appendBatch_.size() >= kAppendBatchBytes) writeAppendBatch();
    return;
  }
  writeAppendBatch();
  std::string rec = buf_;
  rec += DbfHeader::kEofByte;
  readAhead_.clear();
  file_.writeAt(recordOffset(recno_), rec.data(), rec.size());
}

void Table::writeAppendBatch() {
  if (appendBatch_.empty()) return;
  appendBatch_ += DbfHeader::kEofByte;
  readAhead_.clear();
  try {
    file_.writeAt(recordOffset(appendBatchFirst_), appendBatch_.data(), appendBatch_.size());
  } catch (...) {
    appendBatch_.pop_back();
    throw;
  }
  appendBatch_.clear();
}

void Table::flush() {
  if (!dirty_) {
    if (recordPending_) writePendingRecord();
    if (keysPending_) insertBlankKeys();
    return;
  }
  struct Change {
    IndexFile* file;
    IndexTag* tag;
    std::optional<std::string> before, after;
    bool current;
  };
  std::vector<Change> changes;
  try {
    for (size_t k = 0; k < orders_.size(); ++k) {
      const Order& o = orders_[k];
      if (!o.key) throw DbfError(kEgReadOnly, "Index cannot be updated: " + o.compileError, o.file->path());
      Change c{o.file, &tagOf(o), keysPending_ ? std::nullopt : keyForImage(o, orig_, recno_, false),
               keyForImage(o, buf_, recno_, true), static_cast<int>(k) + 1 == order_};
      if (c.before != c.after || c.current) changes.push_back(std::move(c));
    }
  } catch (...) {
    // The change cannot be indexed: it is dropped, nothing is written.
    buf_ = orig_;
    pendingMemos_.clear();
    dirty_ = false;
    if (recordPending_) writePendingRecord();
    if (keysPending_) insertBlankKeys();
    throw;
  }
  for (const auto& [i, text] : pendingMemos_) {
    const FieldDef& f = header_.fields[i];
    const uint32_t block = memo_->write(text, decodeMemoBlock(f, orig_.data() + f.offset));
    encodeMemoBlock(f, block, buf_.data() + f.offset);
  }
  pendingMemos_.clear();
  if (recordPending_) {
    writePendingRecord();
  } else {
    // A batch may still hold an older image of this record: it goes out first.
    writeAppendBatch();
    readAhead_.clear();
    file_.writeAt(recordOffset(recno_), buf_.data(), buf_.size());
  }
  if (!headerDated_) {
    DbfHeader h = header_;
    h.setToday(clock());
    uint8_t b[7];
    h.encodeDateAndCount(b);
    file_.writeAt(1, b, 3);
    headerDated_ = true;
  }
  keysPending_ = false;
  for (size_t k = 0; k < changes.size(); ++k) {
    Change& c = changes[k];
    if (c.before != c.after) {
      IndexLock lock(c.file, true);
      if (c.before) c.tag->remove(KeyEntry{*c.before, recno_});
      if (c.after) c.tag->insert(KeyEntry{*c.after, recno_});
      lock.unlock();
    }
    if (c.current) {
      if (c.after) entry_ = KeyEntry{*c.after, recno_};
      else entry_.reset();
    }
  }
  orig_ = buf_;
  dirty_ = false;
}

void Table::commit() {
  flush();
  writeAppendBatch();
  writePendingCount();
  file_.sync();
  if (memo_) memo_->sync();
  if (structural_) structural_->flush();
  for (auto& f : attached_) f->flush();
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
    if (file_.tryLock(options_.layout.appendLockOffset, 1, true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Table::appendBlank() {
  checkWritable(false);
  flush();
  const bool needLocks = options_.shared && !fileLocked_;
  if (needLocks && !tryAppendLock()) throw DbfError(kEgAppendLock, "Append lock failed", path());
  HeldLock appendLock(needLocks ? &file_ : nullptr, options_.layout.appendLockOffset, 1);
  const std::string blank = blankRecord();
  refreshCount();
  const uint32_t newRec = header_.recordCount + 1;
  // Keys first: a key that cannot be computed leaves the table as it was.
  std::vector<std::optional<std::string>> keys;
  for (const Order& o : orders_) keys.push_back(keyForImage(o, blank, newRec, false));
  if (needLocks) {
    releaseRecordLocks();
    if (!file_.tryLock(options_.layout.recordBase + newRec, 1, true)) {
      throw DbfError(kEgAppendLock, "Append lock failed", path());
    }
    locked_.insert(newRec);
  }
  if (!exclusiveUse()) {
    std::string rec = blank;
    rec += DbfHeader::kEofByte;
    readAhead_.clear();
    file_.writeAt(recordOffset(newRec), rec.data(), rec.size());
  }
  header_.recordCount = newRec;
  if (exclusiveUse()) countPending_ = true;
  else writeHeaderCount();
  appendLock.release();

  recno_ = newRec;
  buf_ = blank;
  orig_ = buf_;
  dirty_ = false;
  pendingMemos_.clear();
  eof_ = bof_ = found_ = false;
  entry_.reset();
  blankKeys_ = std::move(keys);
  if (exclusiveUse()) {
    recordPending_ = true;
    keysPending_ = true;
    return;
  }
  insertBlankKeys();
}

void Table::zap() {
  if (options_.shared) throw DbfError(kEgShared, "Exclusive required", path());
  checkWritable(false);
  dirty_ = false;
  keysPending_ = false;
  recordPending_ = false;
  appendBatch_.clear();
  pendingMemos_.clear();
  readAhead_.clear();
  file_.truncate(header_.headerLength);
  const char eofByte = DbfHeader::kEofByte;
  file_.writeAt(header_.headerLength, &eofByte, 1);
  header_.recordCount = 0;
  writeHeaderCount();
  if (memo_) memo_->clear();
  auto clearFile = [](IndexFile& f) {
    IndexLock lock(f, true);
    f.clear();
    lock.unlock();
  };
  if (structural_) clearFile(*structural_);
  for (auto& f : attached_) clearFile(*f);
  goTop();
}

// Locks.

void Table::releaseRecordLocks() {
  for (uint32_t r : locked_) file_.unlock(options_.layout.recordBase + r, 1);
  locked_.clear();
}

bool Table::rlock() {
  if (eof_) return false;
  flush();
  if (!options_.shared) return true;
  const LockLayout& l = options_.layout;
  const uint64_t mine = l.recordBase + recno_;
  if (fileLocked_ && mine >= l.fileLockOffset && mine < l.fileLockOffset + l.fileLockLength) {
    // The record's byte is kept while the rest of the file lock goes, so that no one gets in between.
    if (mine > l.fileLockOffset) file_.unlock(l.fileLockOffset, mine - l.fileLockOffset);
    if (mine + 1 < l.fileLockOffset + l.fileLockLength) {
      file_.unlock(mine + 1, l.fileLockOffset + l.fileLockLength - mine - 1);
    }
    fileLocked_ = false;
    locked_.insert(recno_);
    return true;
  }
  if (fileLocked_) {
    file_.unlock(l.fileLockOffset, l.fileLockLength);
    fileLocked_ = false;
  }
  const bool held = locked_.count(recno_) > 0;
  for (uint32_t r : locked_) {
    if (r != recno_) file_.unlock(l.recordBase + r, 1);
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
  if (!file_.tryLock(options_.layout.recordBase + recno, 1, true)) return false;
  locked_.insert(recno);
  if (recno == recno_ && !eof_ && !dirty_) readRecord(recno_);
  return true;
}

bool Table::flock() {
  flush();
  if (!options_.shared) return true;
  if (fileLocked_) return true;
  // Our own record locks lie inside the range and merge into it.
  if (!file_.tryLock(options_.layout.fileLockOffset, options_.layout.fileLockLength, true)) {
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
  writeAppendBatch();
  writePendingCount();
  releaseRecordLocks();
  if (fileLocked_) {
    file_.unlock(options_.layout.fileLockOffset, options_.layout.fileLockLength);
    fileLocked_ = false;
  }
}

void Table::unlockRecord(uint32_t recno) {
  if (recno == recno_) flush();
  if (locked_.erase(recno)) file_.unlock(options_.layout.recordBase + recno, 1);
}

bool Table::isLocked(uint32_t recno) const {
  return !options_.shared || fileLocked_ || locked_.count(recno) > 0;
}

}  // namespace platform::dbf
