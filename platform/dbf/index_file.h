// What the NTX and CDX files share: the index file handle (positional I/O, OFD locks in the index
// lock pool, lock nesting) and the paged-index base of both formats.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/dbf/index.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/os_file.h"
#include "platform/dbf/page_map.h"

namespace platform::dbf::indexio {

[[noreturn]] void throwCorrupt(const std::string& path, const std::string& what);

// The text of a header field of at most max bytes that ends at its first NUL byte (key and FOR
// expressions, tag names).
std::string cString(const uint8_t* p, size_t max);

// The first item of a page (NTX page or CDX node) for which pred(key, recno) holds, pred being false
// and then true along the page; count() when it holds for none.
template <typename Page, typename P>
int partitionPoint(const Page& page, const P& pred) {
  int lo = 0, hi = page.count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (pred(page.key(mid), page.recnos[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// One open index file: its own open file description, so that two handles on one file (threads,
// processes) exclude each other through the lock pool.
class IndexHandle {
 public:
  IndexHandle(const std::string& path, bool readOnly, bool create, const LockLayout& layout);
  ~IndexHandle();
  IndexHandle(const IndexHandle&) = delete;
  IndexHandle& operator=(const IndexHandle&) = delete;

  const std::string& path() const { return file_.path(); }
  bool readOnly() const { return readOnly_; }

  // Reads exactly size bytes; a read past the end of the file is a corrupt index.
  void read(uint64_t offset, void* buffer, size_t size) const;
  void write(uint64_t offset, const void* data, size_t size);
  // Writes to the file at once, also under exclusive use (a change mark must reach the file before
  // the pages it covers); a copy held back for that place is changed too.
  void writeThrough(uint64_t offset, const void* data, size_t size);
  uint64_t size() const;
  std::pair<uint64_t, uint64_t> fileId() const { return id_; }
  void truncate(uint64_t size);
  void sync();

  // Lock nesting: the first lock takes the OS lock; a write lock asked for under a read lock
  // trades the reader byte for the whole pool. Returns true when the OS lock was (re)taken, so
  // that the caller checks the file's change marker.
  bool lockRead();
  bool lockWrite();
  // Returns true when this released the last level (the caller then writes its change marker
  // before calling release()).
  bool unlockLevel();
  void release();
  bool locked() const { return depth_ > 0; }
  // The table holds the file for itself: no other handle can change it, so locks take no OS lock
  // and the caller checks the change marker only once.
  void setExclusive() { exclusive_ = true; }
  // Writes the changes held back under exclusive use to the file.
  void writeBack();
  bool exclusive() const { return exclusive_; }
  // A failed check is repeated at the next lock.
  void recheck() { checkPending_ = true; }
  bool writeLocked() const { return depth_ > 0 && write_; }

 private:
  void osLock(bool write, uint64_t offset, uint64_t length);
  void readFile(uint64_t offset, void* buffer, size_t size) const;
  void writeFile(uint64_t offset, const void* data, size_t size);
  void osUnlock();

  File file_;
  std::pair<uint64_t, uint64_t> id_;
  bool readOnly_;
  LockLayout layout_;
  int depth_ = 0;
  bool write_ = false;
  uint64_t lockedOffset_ = 0;
  uint64_t lockedLength_ = 0;
  uint32_t spread_;
  bool exclusive_ = false;
  bool checkPending_ = false;
  // Under exclusive use, changed blocks wait here (by block number) until writeBack.
  static constexpr uint64_t kBlock = 512;
  std::map<uint64_t, std::vector<uint8_t>> pending_;
  uint64_t logicalSize_ = 0;  // the file's size with the pending blocks
  uint64_t diskSize_ = 0;     // and without them
};

// What the NTX and CDX files share above their handle: the page cache and its generation (counted up
// whenever a cached page may no longer be the file's), the file's size, whether this handle changed
// the file under its write lock, the lock levels and the change mark (index.h). Each format has three
// hooks: checkChanges, run when an OS lock is (re)taken, notices another writer's change (and a change
// mark) from the file's header and drops the cache; writeChangeCounter, run when the outermost write
// level that changed the file ends, counts the change in the header so that other handles notice it,
// and clears the change mark in the same write when asked; writeMark writes or clears the mark alone.
template <typename PageT, size_t CacheLimit>
class PagedIndex : public IndexFile {
 public:
  const std::string& path() const override { return io_->path(); }
  bool readOnly() const override { return io_->readOnly(); }
  void lockRead() override {
    if (io_->lockRead()) afterLock();
  }
  void lockWrite() override {
    if (io_->lockWrite()) afterLock();
  }
  void unlock() override {
    if (!io_->locked()) return;
    const bool wrote = io_->writeLocked();
    if (!io_->unlockLevel()) return;
    Release release(*io_);
    if (interrupted_ && marked_) {
      // A change that failed half way keeps its mark: the file is rebuilt before it is used again.
      marked_ = false;
      dirty_ = false;
      return;
    }
    // Shared use: the change ends with the lock. Exclusive use: at endChange.
    if (dirty_ && wrote && !io_->exclusive()) {
      writeChangeCounter(marked_);
      dirty_ = false;
      marked_ = false;
    }
  }
  void flush() override {
    endChange();
    io_->sync();
  }
  void setExclusive() override { io_->setExclusive(); }

  void beginChange() override {
    if (marked_) return;
    if (io_->readOnly()) throw DbfError(kEgReadOnly, "Index is read-only", path());
    if (!io_->exclusive() && !io_->writeLocked())
      throw DbfError(kEgUnlocked, "Index change without write lock", path());
    writeMark(true);
    marked_ = true;
    dirty_ = true;
  }
  // The pages changed in memory, then the other held-back writes, then the change counter with the
  // mark cleared, so that the mark goes only when everything it covers is in the file.
  void endChange() override {
    if (interrupted_) return;
    writeDirty();
    io_->writeBack();
    if (!marked_ || io_->locked()) return;
    if (dirty_)
      writeChangeCounter(true);
    else
      writeMark(false);
    dirty_ = false;
    marked_ = false;
  }
  bool interrupted() const override { return interrupted_; }
  void abandonChange() override {
    if (marked_) interrupted_ = true;
  }
  std::pair<uint64_t, uint64_t> fileId() const override { return io_->fileId(); }

 protected:
  explicit PagedIndex(std::unique_ptr<IndexHandle> io) : io_(std::move(io)) {}

  virtual void checkChanges() = 0;
  virtual void writeChangeCounter(bool clearMark) = 0;
  virtual void writeMark(bool set) = 0;
  // A page's bytes in the file's format (pageSize of them).
  virtual void encodePage(const PageT& page, uint8_t* out) = 0;
  virtual uint32_t pageSize() const = 0;

  // Empties the page cache; pages changed in memory are written first.
  void dropCache() {
    writeDirty();
    discardCache();
  }
  // Empties it without writing (the file is being rebuilt, or a change failed half way).
  void discardCache() {
    cache_.clear();
    dirtyPages_.clear();
    spare_.clear();
    ++generation_;
  }
  // Brings a cache past its limit down to seven eighths of it: the least recently used pages go
  // that nothing else holds (a cursor's path stays whole, so the generation stands: what stays
  // cached is still the file's). Those of them changed in memory are written first; the others
  // changed stay, to be written once however often they change again.
  void trimCache() {
    const size_t limit = cacheLimit();
    const size_t keep = limit - limit / 8;
    std::vector<uint32_t> victims =
        cache_.leastRecentlyUsed(keep, [](const std::shared_ptr<PageT>& p) { return p.use_count() == 1; });
    std::sort(victims.begin(), victims.end());
    // A failed write leaves every page cached, those not written still changed.
    writePages(victims);
    for (uint32_t offset : victims) spare_.push_back(cache_.take(offset));
    // The list of changed pages still names those just written: it is pruned once it is long.
    if (dirtyPages_.size() > 2 * limit) {
      std::sort(dirtyPages_.begin(), dirtyPages_.end());
      dirtyPages_.erase(std::unique(dirtyPages_.begin(), dirtyPages_.end()), dirtyPages_.end());
      std::erase_if(dirtyPages_, [&](uint32_t offset) {
        auto* cached = cache_.peek(offset);
        return !cached || !(*cached)->dirty;
      });
    }
    if (!reusesPages())
      spare_.clear();
    else if (spare_.size() > limit / 8)
      spare_.resize(limit / 8);
  }
  // A page given up by the cache, to be filled anew, or nullptr (saves allocations at every load).
  std::shared_ptr<PageT> sparePage() {
    if (spare_.empty()) return nullptr;
    auto page = std::move(spare_.back());
    spare_.pop_back();
    return page;
  }
  virtual bool reusesPages() const { return false; }

  // A page changed by a change: written at once in shared use; in exclusive use kept in the cache
  // until writeDirty (at endChange, flush, or when the cache is trimmed), so that a page changed by
  // many appends is encoded and written once.
  void pageChanged(PageT& page) {
    dirty_ = true;
    ++generation_;
    if (!io_->exclusive()) {
      uint8_t bytes[1024];
      encodePage(page, bytes);
      write(page.offset, bytes, pageSize());
      return;
    }
    if (!marked_ && io_->writeLocked()) beginChange();
    ++writes_;
    if (!page.dirty) {
      page.dirty = true;
      dirtyPages_.push_back(page.offset);
    }
  }

  // The pages changed in memory, in file order, consecutive ones in one write.
  void writeDirty() {
    if (dirtyPages_.empty()) return;
    std::sort(dirtyPages_.begin(), dirtyPages_.end());
    dirtyPages_.erase(std::unique(dirtyPages_.begin(), dirtyPages_.end()), dirtyPages_.end());
    writePages(dirtyPages_);
    dirtyPages_.clear();
  }

  // Of the pages at the offsets given (in file order), those cached and changed in memory, written
  // and marked unchanged; a page is marked only once its write succeeded.
  void writePages(const std::vector<uint32_t>& offsets) {
    const uint32_t size = pageSize();
    std::vector<uint8_t> run;
    std::vector<PageT*> inRun;
    uint64_t runStart = 0;
    auto emit = [&] {
      io_->writeThrough(runStart, run.data(), run.size());
      for (PageT* p : inRun) p->dirty = false;
      run.clear();
      inRun.clear();
    };
    for (uint32_t offset : offsets) {
      auto* cached = cache_.peek(offset);
      if (!cached || !(*cached)->dirty || (*cached)->offset != offset) continue;
      if (!run.empty() && (runStart + run.size() != offset || run.size() >= 256 * size)) emit();
      if (run.empty()) runStart = offset;
      run.resize(run.size() + size);
      encodePage(**cached, run.data() + run.size() - size);
      inRun.push_back(cached->get());
    }
    if (!run.empty()) emit();
  }

  // For the formats' destructors (which alone can still encode pages).
  void keepChanges() noexcept {
    try {
      if (!interrupted_) writeDirty();
    } catch (...) {
      // Lost only when the disk fails; the change mark makes the next open rebuild the file.
    }
  }

  // More pages are cached in exclusive use, where no one else can change them; a file of several
  // orderings (CDX tags) gets room for each.
  size_t cacheLimit() const { return (io_->exclusive() ? CacheLimit * 4 : CacheLimit) * orderings(); }
  virtual size_t orderings() const { return 1; }

  // Writes of a change: the first one under a write lock writes the change mark before it.
  void write(uint64_t offset, const void* data, size_t size) {
    if (!marked_ && io_->writeLocked()) beginChange();
    ++writes_;
    io_->write(offset, data, size);
  }
  void truncate(uint64_t size) {
    if (!marked_ && io_->writeLocked()) beginChange();
    ++writes_;
    io_->truncate(size);
  }

  // The offset of `bytes` new bytes at the end of the file, from a page boundary on.
  uint32_t growFile(uint32_t page, uint32_t bytes) {
    const uint64_t end = (fileSize_ + page - 1) / page * page;
    if (end + bytes > 0xFFFFFFFFULL) throw DbfError(kEgLimit, "Index file too large", path());
    fileSize_ = end + bytes;
    return static_cast<uint32_t>(end);
  }

  // Holds a lock for one call when the caller holds none, refuses a change made under a read lock and
  // any use of an interrupted file (but its rebuild), marks the file before a change, and drops the
  // page cache when the call fails half way (the cached pages may then differ from the file), and
  // trims it when it has grown past its limit.
  class Call {
   public:
    enum class Use { kRead, kWrite, kRebuild };
    Call(PagedIndex& f, Use use) : f_(f) {
      const bool write = use != Use::kRead;
      if (write && f.io_->readOnly()) throw DbfError(kEgReadOnly, "Index is read-only", f.path());
      if (!f.io_->locked()) {
        if (write)
          f.lockWrite();
        else
          f.lockRead();
        taken_ = true;
      } else if (write && !f.io_->writeLocked()) {
        throw DbfError(kEgUnlocked, "Index change without write lock", f.path());
      }
      try {
        if (f.interrupted_ && use != Use::kRebuild) {
          throw DbfError(kEgCorruption,
                         "Corruption detected (a change of the index was interrupted; it needs rebuilding)", f.path(),
                         kInterruptedChange);
        }
        // Writing the changed pages can fail (disk full): the lock taken here goes back then too.
        if (f.cache_.size() > f.cacheLimit()) f.trimCache();
      } catch (...) {
        release();
        throw;
      }
    }
    Call(PagedIndex& f, bool write) : Call(f, write ? Use::kWrite : Use::kRead) {}
    ~Call() {
      if (std::uncaught_exceptions() > count_) {
        f_.discardCache();
        // Cut short after it wrote: the pages may no longer form a whole tree.
        if (f_.writes_ != writes_) f_.abandonChange();
      }
      release();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    void release() {
      if (!taken_) return;
      taken_ = false;
      try {
        f_.unlock();
      } catch (...) {
        // Only the change counter can fail here; the next lock reads the file afresh.
      }
    }

    PagedIndex& f_;
    bool taken_ = false;
    int count_ = std::uncaught_exceptions();
    uint64_t writes_ = f_.writes_;
  };

  std::unique_ptr<IndexHandle> io_;
  PageMap<PageT> cache_;
  uint64_t generation_ = 1;
  uint64_t fileSize_ = 0;
  bool dirty_ = false;        // changed under the current write lock
  bool markerKnown_ = false;  // the header was read under a lock and the cache matches it
  bool marked_ = false;       // our change mark is in the file
  bool interrupted_ = false;  // someone else's change mark is, or our own change failed half way
  uint64_t writes_ = 0;
  std::vector<uint32_t> dirtyPages_;           // exclusive use: pages changed in memory only
  std::vector<std::shared_ptr<PageT>> spare_;  // pages trimmed from the cache, for sparePage
  uint32_t cachedSteps_ = 0;                   // entries served from memory since the file was last checked

  // Whether one more entry may be served from pages in memory without checking the file.
  bool mayStepCached() {
    if (interrupted_ || !markerKnown_) return false;
    if (io_->exclusive()) return true;
    return cachedSteps_++ < IndexTag::kCachedSteps;
  }

 private:
  // Gives the OS lock back when the last level ends, also when the counter cannot be written.
  class Release {
   public:
    explicit Release(IndexHandle& io) : io_(io) {}
    ~Release() { io_.release(); }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

   private:
    IndexHandle& io_;
  };

  // A header that cannot be read leaves the file unlocked and checked again at the next lock.
  void afterLock() {
    bool done = false;
    struct Undo {
      PagedIndex& f;
      const bool& done;
      ~Undo() {
        if (done) return;
        f.markerKnown_ = false;
        f.io_->recheck();
        f.io_->unlockLevel();
        f.io_->release();
      }
    } undo{*this, done};
    checkChanges();
    cachedSteps_ = 0;
    done = true;
  }
};

// The bytes of a change mark.
inline constexpr uint8_t kChangeMark[8] = {'I', 'N', 'C', 'H', 'A', 'N', 'G', 'E'};

}  // namespace platform::dbf::indexio
