// An NTX index: one ordering in a B-tree of 1024-byte pages whose interior items are entries too
// (each item: left page, record number, key; each page one extra item holding only the rightmost
// child). Keys are text: STR() for numbers (negatives re-coded so that they sort), DTOS() for dates.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/byte_order.h"
#include "platform/dbf/index.h"
#include "platform/dbf/index_file.h"
#include "platform/dbf/key_format.h"

namespace platform::dbf {

namespace ntx {

constexpr uint32_t kPage = 1024;
constexpr int kMaxKey = 256;

// A page as the file holds it: the item count, the table of item offsets (in memory always in slot
// order, items at fixed places), then the items. Kept in that form, a page is read and written as it
// stands and searched in place; a change moves items within the page. Room for one item more than a
// page may hold, so that an insert can overflow a page before it splits.
struct Page {
  static constexpr size_t kRoom = kPage + kMaxKey + 8;

  uint32_t offset = 0;
  uint16_t keyLength = 0;
  uint16_t itemSize = 0;
  uint16_t itemsAt = 0;  // where item 0 starts, after the offset table
  bool dirty = false;    // changed in memory only (exclusive use)
  alignas(8) uint8_t bytes[kRoom];

  int count() const { return base::getLe16(bytes); }
  void setCount(int n) { base::putLe16(bytes, static_cast<uint32_t>(n)); }
  uint8_t* item(int i) { return bytes + itemsAt + static_cast<size_t>(i) * itemSize; }
  const uint8_t* item(int i) const { return bytes + itemsAt + static_cast<size_t>(i) * itemSize; }
  // Item i's left child (i == count(): the rightmost child), record number and key.
  uint32_t child(int i) const { return base::getLe32(item(i)); }
  uint32_t recno(int i) const { return base::getLe32(item(i) + 4); }
  std::string_view key(int i) const { return {reinterpret_cast<const char*>(item(i) + 8), keyLength}; }
  bool leaf() const { return child(0) == 0; }
  void setChild(int i, uint32_t v) { base::putLe32(item(i), v); }
  void setEntry(int i, std::string_view key, uint32_t recno);

  // Opens room for n items at i (items from i on move up, count grows by n; the new items hold what
  // was there), and closes it again (items after move down; what they leave is zeroed).
  void insertItems(int i, int n);
  void eraseItems(int i, int n);
};

using PagePtr = std::shared_ptr<Page>;

// A place in the tree: the pages from the root down and the item index in each (for the pages
// above the bottom one: the child taken).
using Path = std::vector<std::pair<PagePtr, int>>;

}  // namespace ntx

class NtxIndex final : public indexio::PagedIndex<ntx::Page, 2048>, public IndexTag {
 public:
  // def == nullptr: open the existing file; else create it empty with that ordering.
  NtxIndex(std::unique_ptr<indexio::IndexHandle> handle, const TagDefinition* def);
  ~NtxIndex() override;

  // IndexFile
  bool isCdx() const override { return false; }
  size_t tagCount() const override { return 1; }
  IndexTag& tag(size_t i) override;
  IndexTag* findTag(std::string_view name) override;
  IndexTag& addTag(const TagDefinition& def) override;
  using IndexFile::build;
  void build(IndexTag& tag, KeyList& keys) override;
  void rebuild(std::vector<KeyList>& entriesPerTag) override;
  void clear() override;

  // IndexTag
  const std::string& name() const override { return name_; }
  const std::string& keyExpression() const override { return keyExpr_; }
  const std::string& forExpression() const override { return forExpr_; }
  Value::Type keyType() const override { return type_; }
  int keyLength() const override { return keyLength_; }
  int keyDecimals() const override { return keyDecimals_; }
  bool unique() const override { return unique_; }
  bool descending() const override { return descending_; }
  void setKeyType(Value::Type type) override;
  KeyFormat format() const override;
  std::string encode(const Value& key) const override;
  std::string encodeSeek(const Value& key) const override;
  void insert(const KeyEntry& entry) override;
  bool remove(const KeyEntry& entry) override;
  std::optional<KeyEntry> first() override;
  std::optional<KeyEntry> last() override;
  std::optional<KeyEntry> seek(std::string_view prefix) override;
  std::optional<KeyEntry> next(const KeyEntry& from) override;
  std::optional<KeyEntry> prev(const KeyEntry& from) override;
  bool stepCached(const KeyEntry& from, bool forward, KeyEntry& out) override;
  uint64_t count() override;

 private:
  using Op = Call;
  template <typename P>
  ntx::Path lowerBound(const P& pred);

  void checkChanges() override;
  void writeChangeCounter(bool clearMark) override;
  void writeMark(bool set) override;
  void encodePage(const ntx::Page& page, uint8_t* out) override;
  uint32_t pageSize() const override { return ntx::kPage; }
  bool reusesPages() const override { return true; }
  void writeHeader(bool full);
  void checkPage(uint32_t offset) const;
  ntx::PagePtr load(uint32_t offset);
  ntx::PagePtr blankPage(uint32_t offset);
  ntx::PagePtr newPage(uint32_t offset);
  void makeEmptyPage();
  void setGeometry(ntx::Page& page) const;
  void store(ntx::Page& page);
  uint32_t allocPage();
  void freePage(uint32_t offset);
  int compare(std::string_view a, uint32_t ra, std::string_view b, uint32_t rb) const;
  ntx::Path edge(bool last);
  bool stepNext(ntx::Path& path);
  bool stepPrev(ntx::Path& path);
  ntx::Path find(const KeyEntry& entry);
  std::optional<KeyEntry> remember(const ntx::Path& path);
  bool cursorAt(const KeyEntry& from) const;
  void checkKey(const KeyEntry& entry) const;
  void fixUnderflow(ntx::Path& path);
  uint64_t countPages(uint32_t offset, int depth, uint64_t& pages);
  void buildFrom(KeyList& keys);
  void buildTree(const KeyList& keys);
  void writeEmptyRoot();

  std::string name_;
  std::string keyExpr_;
  std::string forExpr_;
  Value::Type type_ = Value::Type::kCharacter;
  uint16_t signature_ = 6;
  uint16_t version_ = 0;
  uint32_t root_ = ntx::kPage;
  uint32_t nextFree_ = 0;
  int keyLength_ = 0;
  int keyDecimals_ = 0;
  int maxItems_ = 0;
  int halfPage_ = 0;
  bool unique_ = false;
  bool descending_ = false;
  uint8_t head_[ntx::kPage] = {};   // the header page as read under the last lock, without a change mark
  uint8_t empty_[ntx::kPage] = {};  // a page without entries: its count, offset table and zeros
  ntx::Path lastPath_;
  ntx::Path insertPath_;  // insert's, kept for its room
  uint64_t lastGeneration_ = 0;
  KeyEntry lastEntry_;
};

}  // namespace platform::dbf
