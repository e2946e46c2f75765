// A CDX compound index: a file header whose tree (the tag directory) maps tag names to tag headers,
// and one B+ tree of 512-byte nodes per tag, leaves linked left and right.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dbf/cdx_node.h"
#include "platform/dbf/index.h"
#include "platform/dbf/index_file.h"
#include "platform/dbf/key_format.h"

namespace platform::dbf {

class CdxIndex;

namespace cdx {

// Where one tree lives: its header (the root pointer is its first four bytes) and its key shape.
struct Tree {
  uint32_t header = 0;
  uint32_t root = 0;
  int keyLength = 10;
  char fill = ' ';
};

using NodePtr = std::shared_ptr<Node>;

struct Position {
  NodePtr leaf;  // null: no entry
  int index = 0;
  std::vector<std::pair<NodePtr, int>> path;  // interior nodes above the leaf and the child taken
  bool pathValid = true;
  explicit operator bool() const { return leaf != nullptr; }
};

}  // namespace cdx

class CdxTag final : public IndexTag {
 public:
  CdxTag(CdxIndex& file, std::string name) : file_(file), name_(std::move(name)) {}

  const std::string& name() const override { return name_; }
  const std::string& keyExpression() const override { return keyExpr_; }
  const std::string& forExpression() const override { return forExpr_; }
  Value::Type keyType() const override { return type_; }
  int keyLength() const override { return tree_.keyLength; }
  int keyDecimals() const override { return 0; }
  bool unique() const override { return (options_ & 0x01) != 0; }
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
  friend class CdxIndex;
  std::optional<KeyEntry> step(const KeyEntry& from, bool fileForward);
  std::optional<KeyEntry> remember(const cdx::Position& pos);
  bool cursorAt(const KeyEntry& from) const;
  void checkKey(const KeyEntry& entry) const;

  CdxIndex& file_;
  std::string name_;
  cdx::Tree tree_;
  uint8_t options_ = 0x60;
  bool descending_ = false;
  bool gone_ = false;  // removed from the directory by another program
  std::string keyExpr_;
  std::string forExpr_;
  Value::Type type_ = Value::Type::kCharacter;
  // The leaf of the entry returned last, valid while the cache generation is unchanged.
  cdx::NodePtr lastLeaf_;
  int lastIndex_ = 0;
  uint64_t lastGeneration_ = 0;
  KeyEntry lastEntry_;
};

class CdxIndex final : public indexio::PagedIndex<cdx::Node, 4096> {
 public:
  CdxIndex(std::unique_ptr<indexio::IndexHandle> handle, bool create);
  ~CdxIndex() override;

  bool isCdx() const override { return true; }
  size_t tagCount() const override { return tags_.size(); }
  IndexTag& tag(size_t i) override;
  IndexTag* findTag(std::string_view name) override;
  IndexTag& addTag(const TagDefinition& def) override;
  using IndexFile::build;
  void build(IndexTag& tag, KeyList& keys) override;
  void rebuild(std::vector<KeyList>& keysPerTag) override;
  void clear() override;

 private:
  friend class CdxTag;
  using Op = Call;
  using Pred = std::function<bool(std::string_view key, uint32_t recno)>;

  void checkChanges() override;
  void writeChangeCounter(bool clearMark) override;
  void writeMark(bool set) override;
  void encodePage(const cdx::Node& node, uint8_t* out) override;
  uint32_t pageSize() const override { return cdx::kPage; }
  size_t orderings() const override { return std::max<size_t>(1, tags_.size()); }
  void loadDirectory();
  void loadTagHeader(CdxTag& tag);
  void writeTagHeader(const CdxTag& tag);
  void checkPage(uint32_t offset, const char* what) const;
  cdx::NodePtr load(const cdx::Tree& tree, uint32_t offset);
  void store(const cdx::Tree& tree, cdx::Node& node);
  uint32_t allocPage();
  void freePage(uint32_t offset);
  void setRoot(cdx::Tree& tree, uint32_t root);

  template <typename P>
  cdx::NodePtr descend(const cdx::Tree& tree, const P& pred, bool lastIfNone,
                       std::vector<std::pair<cdx::NodePtr, int>>& taken);
  cdx::Position lowerBound(const cdx::Tree& tree, const Pred& pred);
  cdx::Position firstPos(const cdx::Tree& tree);
  cdx::Position lastPos(const cdx::Tree& tree);
  bool stepNext(const cdx::Tree& tree, cdx::Position& pos) { return step(tree, pos, true); }
  bool stepPrev(const cdx::Tree& tree, cdx::Position& pos) { return step(tree, pos, false); }
  bool step(const cdx::Tree& tree, cdx::Position& pos, bool forward);
  cdx::NodePtr loadSibling(const cdx::Tree& tree, uint32_t offset, size_t& steps);
  bool insertEntry(cdx::Tree& tree, std::string_view key, uint32_t recno, bool unique);
  bool removeEntry(cdx::Tree& tree, std::string_view key, uint32_t recno);
  void updateParents(const cdx::Tree& tree, std::vector<std::pair<cdx::NodePtr, int>> path, cdx::NodePtr child);
  void splitNode(cdx::Tree& tree, std::vector<std::pair<cdx::NodePtr, int>>& path, cdx::NodePtr node);
  void unlinkNode(const cdx::Tree& tree, const cdx::Node& node);
  void collapseRoot(cdx::Tree& tree);
  uint64_t countEntries(const cdx::Tree& tree);
  void freeTree(const cdx::Tree& tree, uint32_t offset, int depth);
  void buildTree(cdx::Tree& tree, const KeyList& entries);
  void rebuildTrees(std::vector<KeyList>& keysPerTag);
  void removeTag(CdxTag& tag);
  uint32_t newEmptyRoot(const cdx::Tree& tree);

  cdx::Tree directory_;
  std::vector<std::unique_ptr<CdxTag>> tags_;
  std::vector<std::unique_ptr<CdxTag>> retired_;  // tags gone from the file, kept for old references
  uint32_t freeHead_ = 0;
  uint32_t version_ = 0;
  uint8_t head_[24] = {};  // the file header's first bytes as read under the last lock, without a change mark
  // While the file is rebuilt: the old pages taken again, in file order, and how many are taken.
  std::vector<uint32_t> reuse_;
  size_t reused_ = 0;
  bool rebuilding_ = false;
  uint64_t usedEnd_ = 0;  // the end of the last page taken
};

}  // namespace platform::dbf
