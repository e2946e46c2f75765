// An NTX index: one ordering in a B-tree of 1024-byte pages whose interior items are entries too
// (each item: left page, record number, key; each page one extra item holding only the rightmost
// child). Keys are text: STR() for numbers (negatives re-coded so that they sort), DTOS() for dates.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dbf/index.h"
#include "platform/dbf/index_file.h"
#include "platform/dbf/key_format.h"

namespace platform::dbf {

namespace ntx {

constexpr uint32_t kPage = 1024;
constexpr int kMaxKey = 256;

struct Page {
  uint32_t offset = 0;
  std::string keys;                // count() * keyLength bytes
  std::vector<uint32_t> recnos;    // count()
  std::vector<uint32_t> children;  // count() + 1, all 0 in a leaf
  int keyLength = 0;
  bool dirty = false;  // changed in memory only (exclusive use)
  int count() const { return static_cast<int>(recnos.size()); }
  bool leaf() const { return children.empty() || children[0] == 0; }
  std::string_view key(int i) const {
    return std::string_view(keys).substr(static_cast<size_t>(i) * keyLength, keyLength);
  }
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
  uint8_t head_[ntx::kPage] = {};  // the header page as read under the last lock, without a change mark
  ntx::Path lastPath_;
  uint64_t lastGeneration_ = 0;
  KeyEntry lastEntry_;
};

}  // namespace platform::dbf
