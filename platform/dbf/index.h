// Index files: an NTX file (one ordering) or a CDX file (one ordering per tag). The formats are the
// real ones, so that the office application and other xBase programs keep reading what we write.
//
// Keys are the format's own key bytes (IndexTag::encode turns an evaluated key expression into them)
// and are compared as unsigned bytes. Entries with equal keys are ordered by record number. A
// descending tag returns its entries in reverse order from first/next.
//
// Positioning is stateless: each call names the entry to move from. An implementation may keep the
// last leaf page so that next/prev from the entry it just returned costs no tree descent.
//
// Locking: readers call IndexFile::lockRead, writers lockWrite, both end with unlock. Pages are cached
// only while the file is known to be unchanged since they were read (a change counter in the header,
// or the cache is dropped on every lock).
//
// Crashes: a change of an index file, and of the table records it indexes, is made between
// beginChange and its end: the end of the write lock in shared use, endChange in exclusive use. The
// file carries a change mark in its header in between (written before anything else, cleared after
// the last write). Whoever next locks the file and finds a mark that is not its own knows that its
// writer died half way: the file counts as interrupted, every use of it throws DbfError
// (kEgCorruption, subcode kInterruptedChange) until rebuild() has made it whole again. A change that
// fails half way in this process leaves the file interrupted in the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/dbf/key_format.h"
#include "platform/dbf/key_list.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/value.h"

namespace platform::dbf {

struct KeyEntry {
  std::string key;  // the format's key bytes, keyLength() long
  uint32_t recno = 0;
};

class IndexTag {
 public:
  virtual ~IndexTag() = default;

  virtual const std::string& name() const = 0;           // tag name, or the NTX file's base name (upper case)
  virtual const std::string& keyExpression() const = 0;  // as stored in the header
  virtual const std::string& forExpression() const = 0;  // "" when none
  virtual Value::Type keyType() const = 0;
  virtual int keyLength() const = 0;
  virtual int keyDecimals() const = 0;
  virtual bool unique() const = 0;
  virtual bool descending() const = 0;
  // The type the key expression yields, once the table has evaluated it. Index headers do not
  // record it (keyType() is a guess until then), and a CDX tag needs it to unpack its compressed
  // keys: call it right after opening, before reading the tag.
  virtual void setKeyType(Value::Type type) = 0;

  // How the keys are written, and the key bytes of an evaluated key value, padded or cut to keyLength().
  virtual KeyFormat format() const = 0;
  virtual std::string encode(const Value& key) const = 0;
  // Key bytes to seek for a search value: as encode, but a character value is not padded, so that a
  // seek finds the first key that begins with it.
  virtual std::string encodeSeek(const Value& key) const = 0;

  // Changes (under lockWrite). A unique tag keeps only the first entry of a key.
  virtual void insert(const KeyEntry& entry) = 0;
  virtual bool remove(const KeyEntry& entry) = 0;  // false: the entry was not there

  // Reading (under lockRead or lockWrite), in the tag's logical order.
  virtual std::optional<KeyEntry> first() = 0;
  virtual std::optional<KeyEntry> last() = 0;
  // First entry whose key, compared over prefix.size() bytes, is not below prefix (in logical order).
  virtual std::optional<KeyEntry> seek(std::string_view prefix) = 0;
  virtual std::optional<KeyEntry> next(const KeyEntry& from) = 0;
  virtual std::optional<KeyEntry> prev(const KeyEntry& from) = 0;
  // The entry after (forward) or before `from` in logical order, taken without a lock or a read from
  // pages in memory that were checked against the file within the last kCachedSteps steps (always, in
  // exclusive use); false when the step needs the file: the caller then locks it and steps as usual.
  // A walk so locks and checks an index once per block of entries instead of once per entry.
  virtual bool stepCached(const KeyEntry& from, bool forward, KeyEntry& out) = 0;
  static constexpr uint32_t kCachedSteps = 64;
  virtual uint64_t count() = 0;  // number of entries (walks the tree when the format keeps no count)
};

struct TagDefinition {
  std::string name;  // CDX tag name (max 10 characters); ignored for NTX
  std::string keyExpression;
  std::string forExpression;
  Value::Type keyType = Value::Type::kCharacter;
  int keyLength = 0;  // character: expression result width; numeric: its width (NTX) ; date: 8
  int keyDecimals = 0;
  bool unique = false;
  bool descending = false;
};

class IndexFile {
 public:
  static constexpr int kInterruptedChange = 1;  // DbfError subcode of an interrupted file
  virtual ~IndexFile() = default;

  // Opens an existing .ntx or .cdx (chosen by the file's contents, not its name). Throws DbfError
  // (kEgOpen when it cannot be opened, kEgCorruption when the header does not add up).
  static std::unique_ptr<IndexFile> open(const std::string& path, bool readOnly, const LockLayout& layout);
  // Creates (or truncates) an NTX file with one ordering.
  static std::unique_ptr<IndexFile> createNtx(const std::string& path, const TagDefinition& def,
                                              const LockLayout& layout);
  // Creates (or truncates) an empty CDX file; tags are added with addTag.
  static std::unique_ptr<IndexFile> createCdx(const std::string& path, const LockLayout& layout);

  virtual const std::string& path() const = 0;
  virtual bool isCdx() const = 0;
  virtual bool readOnly() const = 0;
  virtual size_t tagCount() const = 0;
  virtual IndexTag& tag(size_t i) = 0;
  virtual IndexTag* findTag(std::string_view name) = 0;  // case-insensitive; nullptr when absent

  // CDX only: adds (or replaces) a tag; returns it empty.
  virtual IndexTag& addTag(const TagDefinition& def) = 0;
  // Replaces a tag's whole contents by these keys (sorted here, a unique tag keeping the first entry of
  // each key).
  virtual void build(IndexTag& tag, KeyList& keys) = 0;
  void build(IndexTag& tag, const std::vector<KeyEntry>& entries) {
    KeyList keys(tag.keyLength());
    keys.reserve(entries.size());
    for (const KeyEntry& e : entries) {
      if (static_cast<int>(e.key.size()) != tag.keyLength()) throw DbfError(kEgDataWidth, "Key length differs", path());
      keys.add(e.key, e.recno);
    }
    build(tag, keys);
  }
  // Replaces the contents of every tag at once (one list per tag, in tag order), reusing or cutting
  // the file's old pages instead of freeing them one by one. The one change allowed on an interrupted
  // file; it is whole again afterwards.
  virtual void rebuild(std::vector<KeyList>& keysPerTag) = 0;
  // Removes every entry of every tag (zap).
  virtual void clear() = 0;

  virtual void lockRead() = 0;
  virtual void lockWrite() = 0;
  virtual void unlock() = 0;
  virtual void flush() = 0;
  // For a table opened exclusively: no other handle changes the file while it is open, so locks take
  // no OS lock and changed pages wait in memory until endChange or flush.
  virtual void setExclusive() = 0;

  // Writes the change mark (once; under the write lock, or in exclusive use).
  virtual void beginChange() = 0;
  // Exclusive use: writes the changed pages held in memory, then clears the change mark. Nothing to do
  // in shared use, where the end of the write lock does both.
  virtual void endChange() = 0;
  // Another writer's change mark was found, or a change of our own failed half way: see above.
  virtual bool interrupted() const = 0;
  // The change under way failed half way (the table could not write its part): the mark stays and the
  // file counts as interrupted.
  virtual void abandonChange() = 0;
  // The file's identity on disk (device, inode): writers lock several files in this order.
  virtual std::pair<uint64_t, uint64_t> fileId() const = 0;
};

// Holds a read or a write lock on an index file (or on none, for nullptr) for a scope. unlock() ends
// it early and reports a failure to write the file's change counter; the destructor releases what is
// still held and keeps quiet, as it runs on the way out of an error.
class IndexLock {
 public:
  IndexLock(IndexFile* file, bool write) : file_(file) {
    if (!file_) return;
    if (write)
      file_->lockWrite();
    else
      file_->lockRead();
  }
  IndexLock(IndexFile& file, bool write) : IndexLock(&file, write) {}
  ~IndexLock() {
    if (!file_) return;
    try {
      file_->unlock();
    } catch (...) {}
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  void unlock() {
    IndexFile* f = file_;
    file_ = nullptr;
    if (f) f->unlock();
  }

 private:
  IndexFile* file_;
};

}  // namespace platform::dbf
