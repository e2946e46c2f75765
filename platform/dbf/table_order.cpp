// Orders, positioning and seeking of a Table, and the building of its indexes.
#include <algorithm>
#include <chrono>

#include "base/ascii.h"
#include "platform/dbf/dbf_field.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_context.h"
#include "platform/thread/thread.h"

namespace platform::dbf {

namespace {

// Upper bounds on a key's encoded length, passed as maxKey to defineTag: createIndex uses the
// first and createTag the second, and a longer key throws kEgLimit.
constexpr int kMaxNtxKey = 256;
constexpr int kMaxCdxKey = 240;
constexpr uint32_t kScanChunk = 512;  // records read at once when building an index

// True only when the last dot comes after the last slash, so a dot in a directory name does not
// count: "data.v1/cust" has none, "data/cust.ntx" has one.
bool hasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

// Orders.

// An expression on this table's fields, each field found once by its position.
Expression Table::compileExpression(std::string_view source) const {
  Expression e = Expression::compile(source);
  e.bind([this](std::string_view name) { return header_.fieldIndex(name); });
  return e;
}

namespace {

// Nobody else opens the index files of a table held exclusively.
void markExclusive(IndexFile& file, const OpenOptions& options) {
  if (options.shared || options.readOnly) return;
  file.setExclusive();
}

}  // namespace

// Takes ownership of an opened index file, either as the structural file (replacing any held) or
// as one more attached file, then renumbers all orders.
void Table::attach(std::unique_ptr<IndexFile> file, bool structural) {
  // The reference is taken before the move; the object itself stays alive, now owned by
  // structural_ or attached_.
  IndexFile& f = *file;
  markExclusive(f, options_);
  if (structural)
    structural_ = std::move(file);
  else
    attached_.push_back(std::move(file));
  rebuildOrders();
  // Repair runs only after rebuildOrders, because it looks through orders_ for this file's tags
  // and their compiled keys.
  if (f.interrupted()) repair(f);
}

// One Order per tag, structural tags first and then attached files in attachment order; order
// numbers are positions in this list counted from 1, with 0 meaning record-number order.
void Table::rebuildOrders() {
  orders_.clear();
  // The cached entry belongs to the old order list, so it is dropped.
  entry_.reset();
  std::vector<IndexFile*> files;
  if (structural_) files.push_back(structural_.get());
  for (auto& f : attached_) files.push_back(f.get());
  // Expressions are tried on a blank record numbered one past the last, which yields their type
  // without reading real data.
  const std::string blank = blankRecord();
  for (IndexFile* f : files) {
    for (size_t i = 0; i < f->tagCount(); ++i) {
      Order o;
      o.file = f;
      o.tag = i;
      IndexTag& tag = f->tag(i);
      try {
        o.key = compileExpression(tag.keyExpression());
        if (!tag.forExpression().empty()) o.filter = compileExpression(tag.forExpression());
        // An expression on a field this table lacks, or of another type than the index's keys,
        // would write wrong keys.
        Context ctx(*this, blank, header_.recordCount + 1, false);
        const Value v = o.key->evaluate(ctx);
        // Index headers do not say what type their keys are; the expression does.
        tag.setKeyType(v.type);
        if (o.filter) o.filter->evaluate(ctx);
      } catch (const DbfError& e) {
        // The order is still listed, so numbering stays stable, but without a key it cannot be
        // updated: orderWritable reports false and keyForImage throws with compileError.
        o.key.reset();
        o.filter.reset();
        o.compileError = "key expression " + tag.keyExpression() + ": " + e.what();
      }
      orders_.push_back(std::move(o));
    }
  }
  // A controlling order past the new end falls back to record-number order.
  if (order_ > static_cast<int>(orders_.size())) order_ = 0;
}

void Table::addIndex(const std::string& pathIn) {
  flush();
  std::string real = findCaseInsensitive(pathIn);
  // Other extensions are tried only when none was given: "cust" tries "cust", then "cust.ntx",
  // then "cust.cdx".
  if (real.empty() && !hasExtension(pathIn)) {
    real = findCaseInsensitive(pathIn + ".ntx");
    if (real.empty()) real = findCaseInsensitive(pathIn + ".cdx");
  }
  if (real.empty()) throw DbfError(kEgOpen, "Open error (index not found)", pathIn, 0, ENOENT);
  const size_t before = orders_.size();
  attach(IndexFile::open(real, options_.readOnly, options_.layout), false);
  // With no controlling order, the new file's first tag takes control: with 3 orders before, order
  // 4 becomes current and the table goes to its top.
  if (order_ == 0 && orders_.size() > before) {
    order_ = static_cast<int>(before) + 1;
    goTop();
  }
}

void Table::clearIndexes() {
  flush();
  endChanges();
  // Structural orders are always numbered first, so a controlling order within 1..structuralOrders
  // keeps its number after the attached files go.
  const size_t structuralOrders = structural_ ? structural_->tagCount() : 0;
  attached_.clear();
  // Example: a structural file with 2 tags and order_ 3 (an attached tag) gives keep 0.
  const int keep = order_ <= static_cast<int>(structuralOrders) ? order_ : 0;
  rebuildOrders();
  order_ = keep;
}

void Table::setIndexes(const std::vector<std::string>& paths) {
  clearIndexes();
  // After clearIndexes only structural orders remain, so this count is where the new files' orders
  // begin.
  const size_t structuralOrders = orders_.size();
  for (const auto& p : paths) addIndex(p);
  // The first tag of the first added file becomes controlling, whatever order was current before.
  if (orders_.size() > structuralOrders) {
    setOrder(static_cast<int>(structuralOrders) + 1);
    goTop();
  }
}

void Table::setOrder(int n) {
  // 0 is accepted and selects record-number order.
  if (n < 0 || n > static_cast<int>(orders_.size())) {
    throw DbfError(kEgNoOrder, "Invalid order " + std::to_string(n), path());
  }
  flush();
  order_ = n;
  entry_.reset();
}

// Case-insensitive match on tag names; the first match wins, structural tags before attached ones,
// and false leaves the order unchanged.
bool Table::setOrder(std::string_view tagName) {
  for (size_t i = 0; i < orders_.size(); ++i) {
    const std::string& name = tagOf(orders_[i]).name();
    if (base::equalsNoCase(name, tagName)) {
      setOrder(static_cast<int>(i) + 1);
      return true;
    }
  }
  return false;
}

std::string Table::orderName(int n) const {
  // A negative n means the controlling order; 0 or a number past the end gives an empty name.
  if (n < 0) n = order_;
  if (n <= 0 || n > static_cast<int>(orders_.size())) return {};
  return tagOf(orders_[static_cast<size_t>(n - 1)]).name();
}

std::string Table::orderKey(int n) const {
  if (n < 0) n = order_;
  if (n <= 0 || n > static_cast<int>(orders_.size())) return {};
  return tagOf(orders_[static_cast<size_t>(n - 1)]).keyExpression();
}

bool Table::orderWritable(int n) const {
  if (n < 0) n = order_;
  if (n <= 0 || n > static_cast<int>(orders_.size())) return false;
  const Order& o = orders_[static_cast<size_t>(n - 1)];
  // Writable only when the key expression compiled and the file was not opened read-only.
  return o.key.has_value() && !o.file->readOnly();
}

// Keys.

std::optional<std::string> Table::keyForImage(const Order& o, const std::string& record, uint32_t recno,
                                              bool withPendingMemos) const {
  // Returns the key a record image has under order o, or nullopt when its FOR condition rejects
  // the record, in which case it has no entry in that tag.
  if (!o.key) throw DbfError(kEgReadOnly, "Index cannot be updated: " + o.compileError, o.file->path());
  Context ctx(*this, record, recno, withPendingMemos);
  if (o.filter) {
    const Value pass = o.filter->evaluate(ctx);
    if (pass.type != Value::Type::kLogical) throw DbfError(kEgDataType, "FOR condition is not logical", o.file->path());
    if (!pass.logical) return std::nullopt;
  }
  const Value v = o.key->evaluate(ctx);
  IndexTag& tag = tagOf(o);
  // The tag's key type was set from the expression in rebuildOrders, so a mismatch here means the
  // expression gives different types for different records.
  if (v.type != tag.keyType()) throw DbfError(kEgDataType, "Key type differs from the index", o.file->path());
  return tag.encode(v);
}

TagDefinition Table::defineTag(std::string_view name, std::string_view keyExpression, std::string_view forExpression,
                               bool unique, bool descending, int maxKey) {
  // Validates a new tag and derives its key type and length from one evaluation of the key on a
  // blank record.
  TagDefinition def;
  def.name = base::upperAscii(name);
  def.keyExpression = std::string(keyExpression);
  def.forExpression = std::string(forExpression);
  def.unique = unique;
  def.descending = descending;
  const Expression key = compileExpression(keyExpression);
  // The FOR expression is compiled only so a bad one throws here; the result is discarded.
  if (!forExpression.empty()) compileExpression(forExpression);
  const std::string blank = blankRecord();
  Context ctx(*this, blank, header_.recordCount + 1, false);
  const Value v = key.evaluate(ctx);
  def.keyType = v.type;
  switch (v.type) {
    // A character key is as long as its blank value: a key on a 20-character field gives 20.
    case Value::Type::kCharacter: def.keyLength = static_cast<int>(v.text.size()); break;
    case Value::Type::kNumeric:
      // A numeric value without a width gets 10.
      def.keyLength = v.width > 0 ? v.width : 10;
      def.keyDecimals = v.decimals;
      break;
    case Value::Type::kDate: def.keyLength = 8; break;
    case Value::Type::kLogical: def.keyLength = 1; break;
  }
  // Catches, for example, a character expression that evaluates to an empty string.
  if (def.keyLength <= 0) throw DbfError(kEgDataWidth, "Key has no length: " + def.keyExpression, path());
  if (def.keyLength > maxKey) {
    throw DbfError(kEgLimit,
                   "Key too long (" + std::to_string(def.keyLength) + " bytes, at most " + std::to_string(maxKey) +
                       "): " + def.keyExpression,
                   path());
  }
  return def;
}

// The keys of these orders for every record, one unsorted list per order; the table is read once,
// through its mapping, whatever the number of orders.
std::vector<KeyList> Table::collectAllKeys(const std::vector<const Order*>& orders,
                                           const std::vector<KeyFormat>& formats) {
  // Pending appended records are written and the count reread, so the scan covers every record on
  // disk.
  writeAppendBatch();
  refreshCount();
  const uint32_t count = header_.recordCount;
  const size_t len = header_.recordLength;
  std::vector<KeyList> all;
  for (const KeyFormat& f : formats) {
    all.emplace_back(f.length);
    all.back().reserve(count);
  }
  std::string chunk;
  // Example with 1100 records: chunks start at 1, 513 and 1025, and the last holds 1100 - 1025 + 1
  // = 76 records.
  for (uint32_t first = 1; first <= count; first += kScanChunk) {
    const uint32_t n = std::min(kScanChunk, count - first + 1);
    const size_t bytes = static_cast<size_t>(n) * len;
    // When the file cannot be mapped for this range, the chunk is read into a buffer; a short read
    // means the header counts more records than the file holds.
    const char* records = file_.view(recordOffset(first), bytes);
    if (!records) {
      chunk.resize(bytes);
      if (file_.readAt(recordOffset(first), chunk.data(), bytes) < bytes) {
        throw DbfError(kEgCorruption, "Corruption detected (records beyond the end of the file)", path());
      }
      records = chunk.data();
    }
    for (uint32_t k = 0; k < n; ++k) {
      Context ctx(*this, std::string_view(records + k * len, len), first + k, false);
      for (size_t i = 0; i < orders.size(); ++i) {
        const Order& o = *orders[i];
        if (o.filter) {
          const Value pass = o.filter->evaluate(ctx);
          if (pass.type != Value::Type::kLogical) throw DbfError(kEgDataType, "FOR condition is not logical", path());
          // A record that fails the FOR condition gets no key in that order's list.
          if (!pass.logical) continue;
        }
        const Value v = o.key->evaluate(ctx);
        if (v.type != formats[i].type) throw DbfError(kEgDataType, "Key type differs from the index", path());
        // append reserves the slot for this record number and encode fills it in place.
        formats[i].encode(v, all[i].append(first + k), path());
      }
    }
  }
  return all;
}

namespace {

// Holds a whole-file lock for the length of an index build, unless one is held already; waits for it
// up to `wait` while other users hold record locks.
class BuildLock {
 public:
  // A shared table without a file lock takes one, retrying every 10 ms; with the default wait of
  // zero a single failed try throws kEgLock.
  explicit BuildLock(Table& t, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) : table_(t) {
    if (t.shared() && !t.fileLocked()) {
      const auto until = std::chrono::steady_clock::now() + wait;
      while (!t.flock()) {
        if (std::chrono::steady_clock::now() >= until) throw DbfError(kEgLock, "File lock failed", t.path());
        platform::thread::sleepFor(std::chrono::milliseconds(10));
      }
      taken_ = true;
    }
  }
  // Only a lock this object took is released; an error from unlock is swallowed, since an
  // exception leaving a destructor during unwinding ends the program.
  ~BuildLock() {
    if (taken_) {
      try {
        table_.unlock();
      } catch (...) {}
    }
  }

 private:
  Table& table_;
  bool taken_ = false;
};

}  // namespace

void Table::createIndex(const std::string& ntxPathIn, std::string_view keyExpression, std::string_view forExpression,
                        bool unique) {
  flush();
  if (options_.readOnly) throw DbfError(kEgReadOnly, "Table is read-only", path());
  std::string ntxPath = findCaseInsensitive(ntxPathIn);
  // When no file exists under any case, the name is used as given.
  if (ntxPath.empty()) ntxPath = ntxPathIn;
  // The tag is named after the file's base name in upper case, and is never descending.
  const TagDefinition def = defineTag(baseNameUpper(ntxPath), keyExpression, forExpression, unique, false, kMaxNtxKey);
  BuildLock lock(*this);
  Order o;
  o.key = compileExpression(def.keyExpression);
  if (!def.forExpression.empty()) o.filter = compileExpression(def.forExpression);
  // Keys are collected before any attached file is touched, so a failing expression or read leaves
  // the current indexes as they were.
  std::vector<KeyList> keys = collectAllKeys({&o}, {KeyFormat::ntx(def)});
  // A file of that name attached to this table is replaced.
  endChanges();
  // Orders hold raw pointers into their files, so once a file is erased the order list must be
  // rebuilt before anything uses it.
  for (auto it = attached_.begin(); it != attached_.end(); ++it) {
    if ((*it)->path() == ntxPath) {
      attached_.erase(it);
      rebuildOrders();
      break;
    }
  }
  auto file = IndexFile::createNtx(ntxPath, def, options_.layout);
  IndexLock fileLock(*file, true);
  file->build(file->tag(0), keys.front());
  fileLock.unlock();
  file->flush();
  attach(std::move(file), false);
  // The new file's single tag is the last order and becomes controlling.
  order_ = static_cast<int>(orders_.size());
  goTop();
}

void Table::createTag(std::string_view tagName, std::string_view keyExpression, std::string_view forExpression,
                      bool unique, bool descending) {
  flush();
  if (options_.readOnly) throw DbfError(kEgReadOnly, "Table is read-only", path());
  // Tag names must be 1 to 10 characters long.
  if (tagName.empty() || tagName.size() > 10) throw DbfError(kEgArg, "Invalid tag name", std::string(tagName));
  const TagDefinition def = defineTag(tagName, keyExpression, forExpression, unique, descending, kMaxCdxKey);
  BuildLock lock(*this);
  Order o;
  o.key = compileExpression(def.keyExpression);
  if (!def.forExpression.empty()) o.filter = compileExpression(def.forExpression);
  std::vector<KeyList> keys = collectAllKeys({&o}, {KeyFormat::cdxTag(def)});
  // Without a structural file, an existing companion .cdx found in any case is opened; otherwise a
  // new one is created.
  if (!structural_) {
    std::string cdx = findCaseInsensitive(replaceExtension(path(), ".cdx"));
    if (!cdx.empty()) {
      // The table was opened without it: its other tags are kept.
      structural_ = IndexFile::open(cdx, false, options_.layout);
    } else {
      cdx = companionPath(path(), ".CDX");
      structural_ = IndexFile::createCdx(cdx, options_.layout);
      markExclusive(*structural_, options_);
    }
    // The table's CDX flag is written into its own byte at offset 28 of the header on disk, once.
    if (!(header_.tableFlags & DbfHeader::kFlagCdx)) {
      header_.tableFlags |= DbfHeader::kFlagCdx;
      const uint8_t flags = header_.tableFlags;
      file_.writeAt(28, &flags, 1);
    }
  }
  try {
    IndexLock cdxLock(*structural_, true);
    IndexTag& tag = structural_->addTag(def);
    structural_->build(tag, keys.front());
    cdxLock.unlock();
    structural_->flush();
  } catch (...) {
    rebuildOrders();  // the tag list may have changed
    throw;
  }
  rebuildOrders();
  // The name is matched without regard to case, so the upper-cased stored name is found.
  setOrder(tagName);
  goTop();
}

void Table::reindex() {
  flush();
  if (options_.readOnly) throw DbfError(kEgReadOnly, "Table is read-only", path());
  // Every index file is then rebuilt from the records under the build lock.
  ensureWritableIndexes();
  BuildLock lock(*this);
  rebuildFiles(indexFiles());
  // Entries changed position, so the cached one is dropped before going to the top.
  entry_.reset();
  goTop();
}

// Every tag of these files built anew from the records, which are read once; each file is rebuilt as
// a whole and flushed once. The records and their count are written first, so that the files match
// them when their change marks are cleared.
void Table::rebuildFiles(const std::vector<IndexFile*>& files) {
  endChanges();
  std::vector<const Order*> orders;
  std::vector<KeyFormat> formats;
  // orders_ lists each file's tags in tag order, so perTag below receives one key list per tag in
  // the same order.
  for (const Order& o : orders_) {
    if (std::find(files.begin(), files.end(), o.file) == files.end()) continue;
    orders.push_back(&o);
    formats.push_back(tagOf(o).format());
  }
  std::vector<KeyList> entries = collectAllKeys(orders, formats);
  for (IndexFile* file : files) {
    std::vector<KeyList> perTag;
    for (size_t i = 0; i < orders.size(); ++i) {
      if (orders[i]->file == file) perTag.push_back(std::move(entries[i]));
    }
    // Each file is rewritten under its own write lock, then flushed after the lock is released.
    IndexLock fileLock(file, true);
    file->rebuild(perTag);
    fileLock.unlock();
    file->flush();
  }
}

// Compares each checkable order with keys computed from the records and rebuilds every file that
// is interrupted, unreadable or different; returns how many files were rebuilt.
size_t Table::checkOrders() {
  flush();
  if (options_.readOnly) throw DbfError(kEgReadOnly, "Table is read-only", path());
  // Waits up to 10 seconds for the file lock while other users hold record locks.
  BuildLock lock(*this, std::chrono::seconds(10));
  endChanges();
  std::vector<const Order*> orders;
  std::vector<IndexTag*> tags;
  std::vector<KeyFormat> formats;
  std::vector<IndexFile*> rebuild;
  auto needsRebuild = [&](IndexFile* f) {
    if (std::find(rebuild.begin(), rebuild.end(), f) == rebuild.end()) rebuild.push_back(f);
  };
  for (const Order& o : orders_) {
    // Orders whose key failed to compile, or whose file is read-only, are neither checked nor
    // rebuilt.
    if (!o.key || o.file->readOnly()) continue;
    if (o.file->interrupted())
      needsRebuild(o.file);
    else {
      orders.push_back(&o);
      tags.push_back(&tagOf(o));
      formats.push_back(tags.back()->format());
    }
  }
  std::vector<KeyList> want = collectAllKeys(orders, formats);
  for (size_t i = 0; i < orders.size(); ++i) {
    KeyList got(formats[i].length);
    bool same = true;
    try {
      IndexLock read(orders[i]->file, false);
      // The walk stops once the index holds more entries than the records give, which is already a
      // mismatch and also ends a walk over links that loop.
      for (auto e = tags[i]->first(); e && same; e = tags[i]->next(*e)) {
        got.add(e->key, e->recno);
        same = got.size() <= want[i].size();
      }
    } catch (const DbfError& e) {
      if (e.genCode() != kEgCorruption) throw;
      same = false;  // unreadable: rebuilt like a wrong one
    }
    // Both lists are sorted the same way so they can be compared position by position; the tag's
    // unique flag is applied only to the list computed from the records.
    want[i].sort(false, tags[i]->unique());
    got.sort(false, false);
    same = same && got.size() == want[i].size();
    for (size_t k = 0; same && k < got.size(); ++k)
      same = got.recno(k) == want[i].recno(k) && got.key(k) == want[i].key(k);
    if (!same) needsRebuild(orders[i]->file);
  }
  // Rebuilt in the order they are attached.
  std::vector<IndexFile*> files;
  // indexFiles gives the attachment order, which the rebuild keeps.
  for (IndexFile* f : indexFiles()) {
    if (std::find(rebuild.begin(), rebuild.end(), f) != rebuild.end()) files.push_back(f);
  }
  if (!files.empty()) rebuildFiles(files);
  entry_.reset();
  return files.size();
}

// A file whose last change a crash cut short is rebuilt from the records when this table may write
// it; else it stays interrupted and each use of it says so.
void Table::repair(IndexFile& file) {
  // A file this table may not write stays interrupted.
  if (options_.readOnly || file.readOnly()) return;
  size_t tags = 0;
  for (const Order& o : orders_) {
    if (o.file != &file) continue;
    // If any of the file's tags lacks a compiled key its keys cannot be computed, so the file
    // stays as it is.
    if (!o.key) return;
    ++tags;
  }
  // Every tag of the file must have an order; otherwise the rebuild would leave tags out.
  if (tags != file.tagCount()) return;
  BuildLock lock(*this, std::chrono::seconds(10));
  rebuildFiles({&file});
}

// Positioning.

void Table::setFilter(std::function<bool(Table&)> filter) {
  // A callback filter and an expression filter exclude each other: setting one clears the other.
  filter_ = std::move(filter);
  filterExpr_.reset();
}

void Table::setFilterExpression(std::string_view expression) {
  auto e = std::make_shared<Expression>(compileExpression(expression));
  filter_ = nullptr;
  filterExpr_ = std::move(e);
}

void Table::clearFilter() {
  filter_ = nullptr;
  filterExpr_.reset();
}

// A record is hidden when deleted while deleted records are hidden, when the callback rejects it,
// or when the filter expression is false for the loaded record.
bool Table::hidden() {
  if (hideDeleted_ && deleted()) return true;
  if (filter_ && !filter_(*this)) return true;
  if (filterExpr_) {
    Context ctx(*this, buf_, recno_, false);
    const Value v = filterExpr_->evaluate(ctx);
    if (v.type != Value::Type::kLogical) throw DbfError(kEgDataType, "Filter is not logical", path());
    if (!v.logical) return true;
  }
  return false;
}

bool Table::loadVisible(uint32_t recno) { return readRecord(recno) && !hidden(); }

namespace {

// Whether `to` lies after `from` in the walking direction. An index whose links lead elsewhere is
// damaged: followed, it could send a walk round in circles.
void checkStep(const IndexTag& tag, const KeyEntry& from, const KeyEntry& to, bool forward, const std::string& file) {
  // Keys compare as bytes and record numbers break ties; a descending tag reverses the result.
  // Example: a forward step from ("AB", 5) to ("AB", 3) gives c = -1 and throws.
  int c = to.key.compare(from.key);
  if (c == 0) c = to.recno < from.recno ? -1 : (to.recno > from.recno ? 1 : 0);
  if (tag.descending()) c = -c;
  if (forward ? c <= 0 : c >= 0) throw DbfError(kEgCorruption, "Corruption detected (index order)", file);
}

}  // namespace

// Needs a controlling order; each step's direction is checked so that a damaged index throws
// instead of looping.
std::optional<KeyEntry> Table::stepFrom(const KeyEntry& from, bool forward) {
  const Order& o = *currentOrder();
  IndexTag& tag = tagOf(o);
  std::optional<KeyEntry> e = forward ? tag.next(from) : tag.prev(from);
  if (e) checkStep(tag, from, *e, forward, o.file->path());
  return e;
}

// Goes from e in the given direction to the first visible record and caches its entry; false when
// the index runs out, leaving entry_ as it was.
bool Table::walkIndexed(std::optional<KeyEntry> e, bool forward) {
  while (e) {
    if (loadVisible(e->recno)) {
      entry_ = std::move(e);
      return true;
    }
    e = stepFrom(*e, forward);
  }
  return false;
}

// Walking backward from record 1 reaches 0 and ends the loop; walking forward ends when readRecord
// fails.
bool Table::walkNatural(uint32_t recno, bool forward) {
  while (recno >= 1) {
    if (!readRecord(recno)) return false;
    if (!hidden()) return true;
    if (forward)
      ++recno;
    else
      --recno;
  }
  return false;
}

// Finds the current record's place in the controlling order, from the cache when it matches recno_
// and otherwise from its key.
std::optional<KeyEntry> Table::currentEntry() {
  if (entry_ && entry_->recno == recno_) return entry_;
  const Order& o = *currentOrder();
  try {
    const auto key = keyForImage(o, orig_, recno_, false);
    // The key comes from orig_; nullopt (the FOR condition rejects the record) also falls through
    // to the scan below.
    if (key) return KeyEntry{*key, recno_};
  } catch (const DbfError&) {
    // The key cannot be computed here: look the record up in the index instead.
  }
  IndexTag& tag = tagOf(o);
  // A linear scan through the whole tag, checked at each step so that looping links throw instead
  // of spinning.
  std::optional<KeyEntry> e = tag.first();
  while (e) {
    if (e->recno == recno_) return e;
    std::optional<KeyEntry> n = tag.next(*e);
    if (n) checkStep(tag, *e, *n, true, o.file->path());
    e = std::move(n);
  }
  return std::nullopt;
}

bool Table::stepOnce(bool forward) {
  if (const Order* o = currentOrder()) {
    (void)o;
    const auto from = currentEntry();
    // A record with no entry in the order cannot be stepped from.
    if (!from) return false;
    return walkIndexed(stepFrom(*from, forward), forward);
  }
  if (!forward && recno_ <= 1) return false;
  return walkNatural(forward ? recno_ + 1 : recno_ - 1, forward);
}

void Table::goTop() { goEnd(true); }

void Table::goBottom() { goEnd(false); }

// The first (top) or the last record in the current order; with none, both end and beginning of file.
void Table::goEnd(bool top) {
  flush();
  file_.expireView();
  found_ = false;
  bool ok;
  // The index stays read-locked for the whole walk.
  if (const Order* o = currentOrder()) {
    IndexLock g(o->file, false);
    IndexTag& tag = tagOf(*o);
    ok = walkIndexed(top ? tag.first() : tag.last(), top);
  } else if (top) {
    ok = walkNatural(1, true);
  } else {
    refreshCount();
    ok = walkNatural(header_.recordCount, false);
  }
  // With no visible record the table is at both ends: bof_ is set and the record becomes the
  // phantom.
  bof_ = !ok;
  if (!ok) setPhantom();
}

void Table::gotoRecord(uint32_t recno) {
  flush();
  file_.expireView();
  found_ = false;
  bof_ = false;
  // The cached entry no longer matches, so the next indexed step recomputes it through
  // currentEntry.
  entry_.reset();
  if (!readRecord(recno)) setPhantom();
}

void Table::skip(int64_t n) {
  flush();
  found_ = false;
  if (n == 0) {
    // A zero skip rereads the current record unless at the end.
    if (!eof_) readRecord(recno_);
    return;
  }
  const Order* o = currentOrder();
  // Single steps first try index pages already in memory, without locking the index file.
  if (o && (n == 1 || n == -1) && !eof_ && skipCached(n > 0)) {
    bof_ = false;
    return;
  }
  // A null file means record-number order, with nothing to lock.
  IndexLock g(o ? o->file : nullptr, false);
  if (o) file_.expireView();  // checked with the index, once per block of entries
  if (n > 0) {
    bof_ = false;
    for (int64_t i = 0; i < n && !eof_; ++i) {
      if (!stepOnce(true)) setPhantom();
    }
    return;
  }
  // Back from the end, the last visible record counts as the first step: skip(-3) goes to the last
  // record and then two more back.
  bool atEnd = eof_;
  if (atEnd) {
    // Back from the end goes to the last shown record.
    const bool ok =
        o ? walkIndexed(tagOf(*o).last(), false) : (refreshCount(), walkNatural(header_.recordCount, false));
    if (!ok) {
      setPhantom();
      bof_ = true;
      return;
    }
    ++n;
  }
  bof_ = false;
  for (int64_t i = 0; i < -n; ++i) {
    if (!stepOnce(false)) {
      // Running off the beginning lands on the first visible record with bof_ set.
      const bool ok = o ? walkIndexed(tagOf(*o).first(), true) : walkNatural(1, true);
      if (!ok) setPhantom();
      bof_ = true;
      return;
    }
  }
}

// A step through the current order served from index pages in memory (IndexTag::stepCached), past
// hidden records; false when a step needs the index file: the caller then locks it and goes on from
// the record this stopped at.
bool Table::skipCached(bool forward) {
  // Only works from a cached entry that matches the current record.
  if (!entry_ || entry_->recno != recno_) return false;
  const Order& o = *currentOrder();
  IndexTag& tag = tagOf(o);
  KeyEntry next;
  while (tag.stepCached(*entry_, forward, next)) {
    checkStep(tag, *entry_, next, forward, o.file->path());
    if (!readRecord(next.recno)) return false;
    entry_ = std::move(next);
    // A hidden record leaves recno_ and entry_ on it, so the caller's stepOnce continues from
    // there.
    if (!hidden()) return true;
  }
  return false;
}

bool Table::seek(const Value& key, bool soft) {
  flush();
  const Order* o = currentOrder();
  if (!o) throw DbfError(kEgNoOrder, "No controlling order", path());
  IndexTag& tag = tagOf(*o);
  // The encoded key may be shorter than a full key, so a seek matches any key starting with it:
  // "SMI" finds "SMITH".
  const std::string prefix = tag.encodeSeek(key);
  file_.expireView();
  IndexLock g(o->file, false);
  found_ = false;
  bof_ = false;
  const bool positioned = walkIndexed(tag.seek(prefix), true);
  if (positioned && entry_->key.starts_with(prefix)) {
    found_ = true;
    return true;
  }
  // A soft seek that lands on a later visible entry stays there; a hard one, or one that runs past
  // the last entry, goes to the phantom record.
  if (!(positioned && soft)) setPhantom();
  return false;
}

}  // namespace platform::dbf
