/*
 * Reads and changes a compound CDX index file: a header at offset 0, a directory B-tree whose
 * entries map space-padded tag names to tag header offsets, and one B-tree per tag of fixed-length
 * keys paired with record numbers. Nodes come in through load into cache_ and go back through
 * store, and pages are taken from a rebuild list, the free list or the file's end. checkChanges
 * compares the header with what was last seen, to decide whether cached nodes and the tag list
 * still hold. CdxTag methods open an Op on their CdxIndex, then call its tree primitives. Each tag
 * also remembers the last leaf it returned, so that a step can reuse it while generation_ is
 * unchanged.
 */
#include "platform/dbf/cdx_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "base/ascii.h"
#include "base/byte_order.h"

namespace platform::dbf {

using base::getBe32;
using base::getLe16;
using base::getLe32;
using base::putBe32;
using base::putLe16;
using base::putLe32;
using cdx::kAttrLeaf;
using cdx::kAttrRoot;
using cdx::kNone;
using cdx::kPage;
using cdx::Node;
using cdx::NodePtr;
using cdx::Position;
using cdx::Tree;
using indexio::partitionPoint;

namespace {

// The file header and each tag header take this many bytes; removeTag frees a tag header as two
// pages, at header and header + kPage.
constexpr uint32_t kHeaderSize = 1024;
// Offset of the change mark inside head_; writeChangeCounter's write runs from byte 8 up to the
// end of the mark.
constexpr uint32_t kMarkAt = 16;
// Bounds descent, tree freeing and root collapse, so that child links that form a cycle throw
// instead of looping.
constexpr int kMaxDepth = 48;

// Orders entries by key bytes, then by record number, returning -1, 0 or 1; for example ("AB", 5)
// against ("AB", 7) gives -1. Only a.size() bytes are compared, so b must be at least that long.
int compareEntry(std::string_view a, uint32_t ra, std::string_view b, uint32_t rb) {
  const int c = std::memcmp(a.data(), b.data(), a.size());
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace

// The directory tree keeps tag names padded with spaces to 10 bytes. A new file gets a header laid
// out like a tag header with empty expressions, and its root field (the first four bytes) points
// at an empty root leaf written right after it.
CdxIndex::CdxIndex(std::unique_ptr<indexio::IndexHandle> handle, bool create) : PagedIndex(std::move(handle)) {
  directory_.header = 0;
  directory_.keyLength = 10;
  directory_.fill = ' ';
  if (create) {
    uint8_t head[kHeaderSize] = {};
    putLe32(head, kHeaderSize);
    putLe16(head + 12, 10);
    head[14] = 0xE0;  // compact, compound, structure
    head[15] = 1;
    putLe16(head + 504, 1);
    putLe16(head + 506, 1);
    putLe16(head + 510, 1);
    io_->write(0, head, sizeof head);
    // head_ keeps these header bytes, so that a later clear of the change mark can put back what
    // was written here.
    std::memcpy(head_, head, sizeof head_);
    Node root;
    root.offset = kHeaderSize;
    root.attr = kAttrRoot | kAttrLeaf;
    root.keyLength = 10;
    uint8_t page[kPage];
    cdx::encodeNode(root, ' ', page);
    io_->write(kHeaderSize, page, kPage);
    directory_.root = kHeaderSize;
  }
  lockRead();
  unlock();
}

// Pages changed in memory reach the file; a change mark still set stays for the next open to see.
CdxIndex::~CdxIndex() { keepChanges(); }

// The version (big-endian) counts changes; written with the header bytes up to the change mark as
// they were read, it clears the mark in the same write.
void CdxIndex::writeChangeCounter(bool clearMark) {
  // Counting up before the write keeps head_ and the file agreeing on the version checkChanges
  // compares.
  ++version_;
  putBe32(head_ + 8, version_);
  if (clearMark)
    io_->writeThrough(8, head_ + 8, kMarkAt + sizeof indexio::kChangeMark - 8);
  else
    io_->write(8, head_ + 8, 4);
}

// The mark sits right after the fields of the file header, in bytes the format reserves.
void CdxIndex::writeMark(bool set) {
  io_->writeThrough(kMarkAt, set ? indexio::kChangeMark : head_ + kMarkAt, sizeof indexio::kChangeMark);
}

// Not every program that writes CDX files counts the header's version up. Cached nodes are kept
// only while the version, the free list head, the file size and every tag root stay as they were.
// The tag list is read again when the free list head or the version moved (tags come and go only
// with such writers); the tag roots, which any writer may move, are read every time.
void CdxIndex::checkChanges() {
  // Runs on every check and reads the whole header into head_ again.
  const uint64_t oldSize = fileSize_;
  fileSize_ = io_->size();
  // A file shorter than a header plus one page has no room for the directory root.
  if (fileSize_ < kHeaderSize + kPage) indexio::throwCorrupt(path(), "CDX file too short");
  uint8_t* head = head_;
  io_->read(0, head, sizeof head_);
  const bool mark = std::memcmp(head + kMarkAt, indexio::kChangeMark, sizeof indexio::kChangeMark) == 0;
  // What the mark covered before it was written is not known: the bytes are cleared to zeros.
  if (mark) std::memset(head + kMarkAt, 0, sizeof indexio::kChangeMark);
  // The mark is on the file but was not set by this object: a writer stopped in the middle of a
  // change, and the trees may be half written.
  interrupted_ = mark && !marked_;
  const uint32_t freeHead = getLe32(head + 4);
  const uint32_t version = getBe32(head + 8);
  // same needs markerKnown_, which is only true after a full directory load of a file that was not
  // interrupted.
  const bool same = markerKnown_ && !interrupted_ && freeHead == freeHead_ && version == version_;
  bool keep = same && fileSize_ == oldSize && getLe32(head) == directory_.root;
  freeHead_ = freeHead;
  version_ = version;
  // The directory must have key length 10 and both bits of 0x60 set in byte 14; otherwise the
  // cache is dropped before the throw.
  if (getLe16(head + 12) != 10 || (head[14] & 0x60) != 0x60) {
    dropCache();
    indexio::throwCorrupt(path(), "not a compound index header");
  }
  directory_.root = getLe32(head);
  // Quick path: the tag list stands, and only the tag roots are read again. A moved root or size
  // drops cached nodes but keeps the tag objects.
  if (same) {
    std::vector<uint32_t> roots;
    roots.reserve(tags_.size());
    // Tag headers usually lie close together: one read fetches every root.
    uint64_t lo = UINT64_MAX, hi = 0;
    for (auto& t : tags_) {
      lo = std::min<uint64_t>(lo, t->tree_.header);
      hi = std::max<uint64_t>(hi, t->tree_.header + uint64_t{4});
    }
    std::vector<uint8_t> span;
    // One read covers all root fields only when the span is at most 64 KiB and inside the file.
    // For example, headers at 1024 and 3072 give one read of 2052 bytes from 1024; otherwise each
    // root is read alone.
    if (!tags_.empty() && hi - lo <= 64 * 1024 && hi <= fileSize_) {
      span.resize(hi - lo);
      io_->read(lo, span.data(), span.size());
    }
    for (auto& t : tags_) {
      uint8_t root[4];
      if (!span.empty())
        std::memcpy(root, span.data() + (t->tree_.header - lo), 4);
      else
        io_->read(t->tree_.header, root, 4);
      roots.push_back(getLe32(root));
      if (roots.back() != t->tree_.root) keep = false;
    }
    if (!keep) dropCache();
    // Roots are checked after any cache drop, so a bad root throws without stale nodes left
    // behind.
    checkPage(directory_.root, "tag directory root");
    for (size_t i = 0; i < tags_.size(); ++i) {
      checkPage(roots[i], "tag root");
      tags_[i]->tree_.root = roots[i];
    }
    return;
  }
  dropCache();
  checkPage(directory_.root, "tag directory root");
  // An interrupted file's tag list is still needed to rebuild it; its trees are not read.
  loadDirectory();
  // After an interrupted file this stays false, so each later check reloads the directory until a
  // rebuild sets it.
  markerKnown_ = !interrupted_;
}

// A page offset is valid when it is nonzero, not kNone, a multiple of kPage, and its whole page
// lies inside fileSize_. With kPage 512 and a 4096-byte file, 3584 passes and 4096 throws.
void CdxIndex::checkPage(uint32_t offset, const char* what) const {
  if (offset == 0 || offset == kNone || offset % kPage != 0 || offset + static_cast<uint64_t>(kPage) > fileSize_) {
    indexio::throwCorrupt(path(), std::string(what) + " outside the file");
  }
}

// Walks the directory leaves in key order. The guard allows 64 entries per page of the file, so a
// looping leaf chain throws.
void CdxIndex::loadDirectory() {
  std::vector<std::pair<uint32_t, std::string>> found;
  Position pos = firstPos(directory_);
  size_t guard = 0;
  while (pos) {
    if (++guard > fileSize_ / kPage * 64) indexio::throwCorrupt(path(), "tag directory loops");
    // Names are stored padded; trailing spaces and NULs are cut off and the rest is upper-cased,
    // so that findTag's upper-cased lookup matches.
    std::string name(pos.leaf->key(pos.index));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    const uint32_t header = pos.leaf->recnos[pos.index];
    // A tag header must start on a page boundary past the first page and fit wholly inside the
    // file.
    if (header % kPage != 0 || header < kPage || header + static_cast<uint64_t>(kHeaderSize) > fileSize_) {
      indexio::throwCorrupt(path(), "tag header of " + name + " outside the file");
    }
    found.emplace_back(header, base::upperAscii(name));
    if (!stepNext(directory_, pos)) break;
  }
  // The pairs sort by header offset first, so tags_ ends up in the order of their headers in the
  // file.
  std::sort(found.begin(), found.end());
  std::vector<std::unique_ptr<CdxTag>> tags;
  for (auto& [header, name] : found) {
    std::unique_ptr<CdxTag> t;
    // A tag object with the same name is reused, so that references already handed out stay valid
    // across a reload.
    for (auto& old : tags_) {
      if (old && old->name_ == name) t = std::move(old);
    }
    if (!t) t = std::make_unique<CdxTag>(*this, name);
    t->tree_.header = header;
    t->gone_ = false;
    loadTagHeader(*t);
    tags.push_back(std::move(t));
  }
  // Tags no longer listed are marked gone_ and kept alive in retired_. A reference to one then
  // gets nullopt or a removed-tag error instead of reading a freed tree.
  for (auto& old : tags_) {
    if (old) {
      old->gone_ = true;
      retired_.push_back(std::move(old));
    }
  }
  tags_ = std::move(tags);
}

// Reads a tag header. Its expression pool starts at byte 512, with the key expression's position
// at 508, and the for expression's position at 504 and length at 506.
void CdxIndex::loadTagHeader(CdxTag& tag) {
  uint8_t h[kHeaderSize];
  io_->read(tag.tree_.header, h, sizeof h);
  const int keyLength = getLe16(h + 12);
  // Key length must lie in 1..kMaxKey before any node is decoded with it.
  if (keyLength < 1 || keyLength > cdx::kMaxKey) indexio::throwCorrupt(path(), "key length of tag " + tag.name_);
  const uint32_t root = getLe32(h);
  // An interrupted file's roots may point anywhere, and the file is to be rebuilt, so its roots
  // are not checked.
  if (!interrupted_) checkPage(root, "tag root");
  // known keeps a type and fill set earlier by setKeyType when the key length and expression were
  // already loaded. A newly seen tag falls back to character keys filled with spaces.
  const bool known = tag.tree_.keyLength == keyLength && !tag.keyExpr_.empty();
  tag.tree_.keyLength = keyLength;
  tag.tree_.root = root;
  tag.options_ = h[14];
  tag.descending_ = getLe16(h + 502) != 0;
  const uint8_t* pool = h + 512;
  const size_t keyPos = getLe16(h + 508);
  const size_t forPos = getLe16(h + 504);
  const size_t forLen = getLe16(h + 506);
  tag.keyExpr_ = keyPos < 512 ? indexio::cString(pool + keyPos, 512 - keyPos) : std::string();
  // A for length of 1 or less counts as no for expression.
  tag.forExpr_ = (forLen > 1 && forPos < 512) ? indexio::cString(pool + forPos, 512 - forPos) : std::string();
  if (!known) {
    tag.type_ = Value::Type::kCharacter;
    tag.tree_.fill = ' ';
  }
}

// Lays out the header loadTagHeader reads: key expression at pool offset 0, a NUL, then the for
// expression. For key "NAME" and no for expression: 504 = 5, 506 = 1, 510 = 5, and 506 = 1 reads
// back as an empty for expression. The zeroed buffer supplies both terminating NULs.
void CdxIndex::writeTagHeader(const CdxTag& tag) {
  uint8_t h[kHeaderSize] = {};
  putLe32(h, tag.tree_.root);
  putLe16(h + 12, static_cast<uint32_t>(tag.tree_.keyLength));
  h[14] = tag.options_;
  h[15] = 1;
  putLe16(h + 502, tag.descending_ ? 1 : 0);
  const size_t kl = tag.keyExpr_.size();
  const size_t fl = tag.forExpr_.size();
  putLe16(h + 504, static_cast<uint32_t>(kl + 1));
  putLe16(h + 506, static_cast<uint32_t>(fl + 1));
  putLe16(h + 508, 0);
  putLe16(h + 510, static_cast<uint32_t>(kl + 1));
  std::memcpy(h + 512, tag.keyExpr_.data(), kl);
  std::memcpy(h + 512 + kl + 1, tag.forExpr_.data(), fl);
  write(tag.tree_.header, h, sizeof h);
  fileSize_ = std::max<uint64_t>(fileSize_, tag.tree_.header + kHeaderSize);
  dirty_ = true;
}

// A cached node is returned only when it was decoded with this tree's key length. Otherwise the
// page is read again; if the stale node has unwritten changes, writeDirty runs first so the disk
// copy is current.
NodePtr CdxIndex::load(const Tree& tree, uint32_t offset) {
  if (auto* cached = cache_.find(offset)) {
    if ((*cached)->keyLength == tree.keyLength) return *cached;
    if ((*cached)->dirty) writeDirty();
  }
  checkPage(offset, "index node");
  uint8_t page[kPage];
  io_->read(offset, page, kPage);
  // The new node replaces whatever the cache held at this offset.
  auto node = std::make_shared<Node>(cdx::decodeNode(page, offset, tree.keyLength, tree.fill, path()));
  cache_.put(offset, node);
  return node;
}

void CdxIndex::encodePage(const Node& node, uint8_t* out) {
  if (!cdx::encodeNode(node, node.fill, out)) throw DbfError(kEgLimit, "Index node overflow", path());
}

// Leaves are split before they overflow; an interior node is checked here.
void CdxIndex::store(const Tree& tree, Node& node) {
  // An interior node may hold at most interiorCapacity entries for this key length.
  if (!node.leaf() && node.count() > cdx::interiorCapacity(tree.keyLength)) {
    throw DbfError(kEgLimit, "Index node overflow", path());
  }
  node.fill = tree.fill;
  // fileSize_ follows pages stored past the current end, so that checkPage accepts them before
  // they reach the disk.
  fileSize_ = std::max<uint64_t>(fileSize_, node.offset + static_cast<uint64_t>(kPage));
  pageChanged(node);
}

// Pages are taken in this order: the rebuild's list of old pages, then growth from the end of
// pages in use while rebuilding, then the free list, then the file's end.
uint32_t CdxIndex::allocPage() {
  if (reused_ < reuse_.size()) {
    const uint32_t offset = reuse_[reused_++];
    usedEnd_ = std::max<uint64_t>(usedEnd_, offset + uint64_t{kPage});
    return offset;
  }
  if (rebuilding_) {
    // Rebuilding, the old pages all taken: the file grows from the end of what is in use.
    fileSize_ = std::max<uint64_t>(usedEnd_, kHeaderSize);
    const uint32_t offset = growFile(kPage, kPage);
    usedEnd_ = fileSize_;
    return offset;
  }
  // Free pages form a chain: the first four bytes of each hold the offset of the next, and header
  // bytes 4..7 hold the head.
  if (freeHead_ != 0 && freeHead_ != kNone) {
    const uint32_t offset = freeHead_;
    checkPage(offset, "free page");
    uint8_t next[4];
    io_->read(offset, next, 4);
    uint32_t n = getLe32(next);
    // The next link must be zero, kNone, or an aligned page inside the file other than this one,
    // so that a looping or torn list throws.
    if (n != 0 && n != kNone && (n % kPage != 0 || n + static_cast<uint64_t>(kPage) > fileSize_ || n == offset)) {
      indexio::throwCorrupt(path(), "free page list");
    }
    freeHead_ = n;
    uint8_t h[4];
    putLe32(h, freeHead_);
    write(4, h, 4);
    // The page is about to hold a new node, so any cached node for it goes.
    cache_.erase(offset);
    dirty_ = true;
    return offset;
  }
  return growFile(kPage, kPage);
}

// The freed page becomes the new head of the free list, and its first four bytes link to the old
// head.
void CdxIndex::freePage(uint32_t offset) {
  uint8_t page[kPage] = {};
  putLe32(page, freeHead_);
  cache_.erase(offset);
  write(offset, page, kPage);
  freeHead_ = offset;
  uint8_t h[4];
  putLe32(h, freeHead_);
  write(4, h, 4);
  dirty_ = true;
  // Counting generation_ up makes every tag's remembered leaf unusable, since the page it read may
  // now hold something else.
  ++generation_;
}

// A tree's root offset lives in the first four bytes of its header: the directory's at 0, each
// tag's at its header offset.
void CdxIndex::setRoot(Tree& tree, uint32_t root) {
  tree.root = root;
  uint8_t b[4];
  putLe32(b, root);
  write(tree.header, b, 4);
  dirty_ = true;
}

// ---- positions ----

// From the root down to the leaf where pred first holds; taken gets each interior node passed with the
// child taken. Where pred holds for no key of an interior node: its last child with lastIfNone, else
// nullptr.
template <typename P>
NodePtr CdxIndex::descend(const Tree& tree, const P& pred, bool lastIfNone,
                          std::vector<std::pair<NodePtr, int>>& taken) {
  // Each interior entry holds the last entry of its child, so the first child whose entry
  // satisfies pred is where pred can first hold.
  NodePtr node = load(tree, tree.root);
  for (int depth = 0; !node->leaf(); ++depth) {
    if (depth > kMaxDepth) indexio::throwCorrupt(path(), "index tree too deep");
    if (node->count() == 0) indexio::throwCorrupt(path(), "empty interior node");
    int i = partitionPoint(*node, pred);
    if (i == node->count()) {
      // Without lastIfNone, null means every entry lies below pred; removeEntry takes this as
      // entry not found.
      if (!lastIfNone) return nullptr;
      i = node->count() - 1;
    }
    taken.emplace_back(node, i);
    node = load(tree, node->children[i]);
  }
  return node;
}

// The leaf reached may have no entry where pred holds, for example when it is empty. The search
// then follows right links; the path recorded on the way down no longer leads to that leaf, so
// pathValid is cleared.
Position CdxIndex::lowerBound(const Tree& tree, const Pred& pred) {
  Position pos;
  NodePtr node = descend(tree, pred, true, pos.path);
  int i = partitionPoint(*node, pred);
  size_t guard = 0;
  while (i == node->count()) {
    if (node->right == kNone) return Position{};
    node = loadSibling(tree, node->right, guard);
    pos.pathValid = false;
    i = partitionPoint(*node, pred);
  }
  pos.leaf = node;
  pos.index = i;
  return pos;
}

// A predicate that always holds gives the first entry of the first nonempty leaf.
Position CdxIndex::firstPos(const Tree& tree) {
  return lowerBound(tree, [](std::string_view, uint32_t) { return true; });
}

// A predicate that never holds leads to the rightmost leaf. If that leaf is empty (index -1),
// stepPrev from index 0 finds the last entry of an earlier leaf.
Position CdxIndex::lastPos(const Tree& tree) {
  Position pos;
  pos.leaf = descend(
      tree, [](std::string_view, uint32_t) { return false; }, true, pos.path);
  pos.index = pos.leaf->count() - 1;
  if (pos.index < 0) {
    pos.index = 0;
    if (!stepPrev(tree, pos)) return Position{};
  }
  return pos;
}

// The leaf a sibling link points to; steps counts the links followed, so that a chain that loops ends.
NodePtr CdxIndex::loadSibling(const Tree& tree, uint32_t offset, size_t& steps) {
  // More links followed than there are pages in the file means the chain loops.
  if (++steps > fileSize_ / kPage) indexio::throwCorrupt(path(), "leaf chain loops");
  NodePtr node = load(tree, offset);
  if (!node->leaf()) indexio::throwCorrupt(path(), "leaf links to an interior node");
  return node;
}

// The next (or previous) entry; past the leaf's end along the sibling links, skipping empty leaves.
bool CdxIndex::step(const Tree& tree, Position& pos, bool forward) {
  // Within the leaf, a step only moves the index.
  if (forward ? pos.index + 1 < pos.leaf->count() : pos.index > 0) {
    pos.index += forward ? 1 : -1;
    return true;
  }
  NodePtr node = pos.leaf;
  size_t guard = 0;
  while ((forward ? node->right : node->left) != kNone) {
    NodePtr from = node;
    node = loadSibling(tree, forward ? node->right : node->left, guard);
    if (node->count() > 0) {
      // Across a link the leaf before must end strictly below the leaf after begins, compared by
      // key then record number; an empty starting leaf has nothing to compare.
      const Node& before = forward ? *from : *node;
      const Node& after = forward ? *node : *from;
      if (from->count() > 0 &&
          compareEntry(before.key(before.count() - 1), before.recnos.back(), after.key(0), after.recnos[0]) >= 0) {
        indexio::throwCorrupt(path(), "leaf links out of key order");
      }
      pos.leaf = node;
      pos.index = forward ? 0 : node->count() - 1;
      pos.pathValid = false;
      return true;
    }
  }
  // At the end of the chain the position is reset, so it tests false.
  pos = Position{};
  return false;
}

// ---- changes ----

void CdxIndex::updateParents(const Tree& tree, std::vector<std::pair<NodePtr, int>> path, NodePtr child) {
  // Sets parent entry j to the child's last entry. The climb goes on only while the child is its
  // parent's last child, because only then does the parent's own last entry change. path is a
  // copy, so the caller's path stays as it was.
  while (!path.empty() && child->count() > 0) {
    auto [parent, j] = path.back();
    path.pop_back();
    const int last = child->count() - 1;
    std::memcpy(parent->keys.data() + static_cast<size_t>(j) * tree.keyLength, child->key(last).data(), tree.keyLength);
    parent->recnos[j] = child->recnos[last];
    store(tree, *parent);
    if (j != parent->count() - 1) break;
    child = parent;
  }
}

bool CdxIndex::insertEntry(Tree& tree, std::string_view key, uint32_t recno, bool unique) {
  // A unique tree refuses a second entry with an equal key, whatever the record number.
  if (unique) {
    Position p = lowerBound(
        tree, [&](std::string_view k, uint32_t) { return std::memcmp(k.data(), key.data(), key.size()) >= 0; });
    if (p && p.leaf->key(p.index) == key) return false;
  }
  auto notBelow = [&](std::string_view k, uint32_t r) { return compareEntry(k, r, key, recno) >= 0; };
  std::vector<std::pair<NodePtr, int>> path;
  NodePtr node = descend(tree, notBelow, true, path);
  const int i = partitionPoint(*node, notBelow);
  // The same key with the same record number is already there: nothing changes and false is
  // returned.
  if (i < node->count() && node->recnos[i] == recno && node->key(i) == key) return false;
  // An entry added past the leaf's last becomes the leaf's new greatest entry, which the parents
  // hold as its separator.
  const bool newLast = i == node->count();
  node->insert(i, key, recno);
  if (cdx::leafSize(*node, tree.fill) <= cdx::kLeafSpace) {
    store(tree, *node);
    if (newLast) updateParents(tree, path, node);
  } else {
    splitNode(tree, path, node);
  }
  return true;
}

// Splits at the middle, so 9 entries split into 4 and 5. For a leaf, the split point moves until
// each half fits kLeafSpace, keeping at least one entry in each.
void CdxIndex::splitNode(Tree& tree, std::vector<std::pair<NodePtr, int>>& path, NodePtr node) {
  const int n = node->count();
  int mid = n / 2;
  auto make = [&](int from, int to) {
    Node part;
    part.keyLength = node->keyLength;
    part.attr = node->attr;
    part.keys =
        node->keys.substr(static_cast<size_t>(from) * tree.keyLength, static_cast<size_t>(to - from) * tree.keyLength);
    part.recnos.assign(node->recnos.begin() + from, node->recnos.begin() + to);
    return part;
  };
  if (node->leaf()) {
    while (mid > 1 && cdx::leafSize(make(0, mid), tree.fill) > cdx::kLeafSpace) --mid;
    while (mid < n - 1 && cdx::leafSize(make(mid, n), tree.fill) > cdx::kLeafSpace) ++mid;
  }
  auto right = std::make_shared<Node>(make(mid, n));
  if (!node->leaf()) right->children.assign(node->children.begin() + mid, node->children.end());
  // Both halves keep the node's leaf bit; only the old node can be the root, and neither half
  // stays one.
  right->attr = static_cast<uint16_t>(node->attr & ~kAttrRoot);
  // Everything this split reads is read before anything is written.
  NodePtr neighbour = node->right != kNone ? load(tree, node->right) : nullptr;
  // The right half goes between the node and its old right neighbour in the sibling chain.
  right->offset = allocPage();
  right->left = node->offset;
  right->right = node->right;
  node->keys.resize(static_cast<size_t>(mid) * tree.keyLength);
  node->recnos.resize(mid);
  if (!node->leaf()) node->children.resize(mid);
  if (neighbour) {
    neighbour->left = right->offset;
    store(tree, *neighbour);
  }
  node->right = right->offset;
  cache_.put(right->offset, right);
  const bool wasRoot = node->root();
  node->attr = static_cast<uint16_t>(node->attr & ~kAttrRoot);
  store(tree, *right);
  store(tree, *node);
  // A split root gets a new interior root with two entries, the last entry of each half, and the
  // header is pointed at it.
  if (wasRoot) {
    auto root = std::make_shared<Node>();
    root->keyLength = tree.keyLength;
    root->attr = kAttrRoot;
    root->offset = allocPage();
    root->insert(0, node->key(node->count() - 1), node->recnos.back());
    root->insert(1, right->key(right->count() - 1), right->recnos.back());
    root->children = {node->offset, right->offset};
    cache_.put(root->offset, root);
    store(tree, *root);
    setRoot(tree, root->offset);
    return;
  }
  auto [parent, j] = path.back();
  path.pop_back();
  // The parent's entry for the node now holds its reduced last entry, and the right half is added
  // just after it.
  std::memcpy(parent->keys.data() + static_cast<size_t>(j) * tree.keyLength, node->key(node->count() - 1).data(),
              tree.keyLength);
  parent->recnos[j] = node->recnos.back();
  parent->insert(j + 1, right->key(right->count() - 1), right->recnos.back());
  parent->children.insert(parent->children.begin() + j + 1, right->offset);
  if (parent->count() <= cdx::interiorCapacity(tree.keyLength)) {
    store(tree, *parent);
  } else {
    // An overfull parent splits in turn, using the rest of the path for its own parent.
    splitNode(tree, path, parent);
  }
}

// The left and right neighbours are linked past this node before its page is freed.
void CdxIndex::unlinkNode(const Tree& tree, const Node& node) {
  if (node.left != kNone) {
    NodePtr l = load(tree, node.left);
    l->right = node.right;
    store(tree, *l);
  }
  if (node.right != kNone) {
    NodePtr r = load(tree, node.right);
    r->left = node.left;
    store(tree, *r);
  }
}

// Shrinks the tree at the root: an interior root with no entries becomes an empty leaf root. An
// interior root with one child hands the root role to that child and frees its own page, and this
// repeats down the tree.
void CdxIndex::collapseRoot(Tree& tree) {
  for (int guard = 0; guard < kMaxDepth; ++guard) {
    NodePtr root = load(tree, tree.root);
    if (root->leaf()) return;
    if (root->count() == 0) {
      root->attr = kAttrRoot | kAttrLeaf;
      root->left = root->right = kNone;
      store(tree, *root);
      return;
    }
    if (root->count() > 1) return;
    NodePtr child = load(tree, root->children[0]);
    child->attr = static_cast<uint16_t>(child->attr | kAttrRoot);
    child->left = child->right = kNone;
    store(tree, *child);
    setRoot(tree, child->offset);
    freePage(root->offset);
  }
}

// Returns false when the exact key and record number are not present.
bool CdxIndex::removeEntry(Tree& tree, std::string_view key, uint32_t recno) {
  auto notBelow = [&](std::string_view k, uint32_t r) { return compareEntry(k, r, key, recno) >= 0; };
  std::vector<std::pair<NodePtr, int>> path;
  // Without lastIfNone, an entry above every key ends the search at once.
  NodePtr node = descend(tree, notBelow, false, path);
  if (!node) return false;
  const int i = partitionPoint(*node, notBelow);
  if (i == node->count() || node->recnos[i] != recno || node->key(i) != key) return false;
  // Removing a leaf's last entry changes the separators its parents hold.
  bool wasLast = i == node->count() - 1;
  node->erase(i);
  // Empty nodes leave the tree, up to the root.
  while (node->count() == 0 && !node->root() && !path.empty()) {
    unlinkNode(tree, *node);
    freePage(node->offset);
    auto [parent, j] = path.back();
    path.pop_back();
    // When a node is emptied and removed, the separator that may need updating is the parent's, if
    // j was its last entry.
    wasLast = j == parent->count() - 1;
    parent->erase(j);
    node = parent;
  }
  if (node->leaf() && !node->root() && !path.empty() && node->count() > 0) {
    // A thin leaf takes in its right neighbour under the same parent when both fit in one.
    auto [parent, j] = path.back();
    // A merge is only tried when this leaf uses under a third of kLeafSpace and its right
    // neighbour shares the parent.
    if (j + 1 < parent->count() && cdx::leafSize(*node, tree.fill) < cdx::kLeafSpace / 3) {
      NodePtr right = load(tree, parent->children[j + 1]);
      Node merged = *node;
      merged.keys += right->keys;
      merged.recnos.insert(merged.recnos.end(), right->recnos.begin(), right->recnos.end());
      if (right->leaf() && cdx::leafSize(merged, tree.fill) <= cdx::kLeafSpace) {
        node->keys = std::move(merged.keys);
        node->recnos = std::move(merged.recnos);
        unlinkNode(tree, *right);
        node->right = right->right;
        freePage(right->offset);
        wasLast = false;
        store(tree, *node);
        parent->erase(j + 1);
        // Setting the path's last step to j lets updateParents write the merged leaf's new last
        // entry into the parent's entry j.
        path.back().second = j;
        updateParents(tree, path, node);
        store(tree, *parent);
        collapseRoot(tree);
        return true;
      }
    }
  }
  store(tree, *node);
  if (wasLast && node->count() > 0) updateParents(tree, path, node);
  collapseRoot(tree);
  return true;
}

// Counts by walking the leaf chain from the first nonempty leaf, with the same loop guard as
// loadSibling.
uint64_t CdxIndex::countEntries(const Tree& tree) {
  Position pos = firstPos(tree);
  if (!pos) return 0;
  uint64_t n = 0;
  NodePtr node = pos.leaf;
  size_t guard = 0;
  for (;;) {
    n += static_cast<uint64_t>(node->count());
    if (node->right == kNone) break;
    if (++guard > fileSize_ / kPage) indexio::throwCorrupt(path(), "leaf chain loops");
    node = load(tree, node->right);
    if (!node->leaf()) indexio::throwCorrupt(path(), "leaf links to an interior node");
  }
  return n;
}

// Frees children before the node itself, depth first, with depth bounded by kMaxDepth.
void CdxIndex::freeTree(const Tree& tree, uint32_t offset, int depth) {
  if (depth > kMaxDepth) indexio::throwCorrupt(path(), "index tree too deep");
  NodePtr node = load(tree, offset);
  if (!node->leaf()) {
    // The list of children is copied before the loop frees pages.
    const std::vector<uint32_t> children = node->children;
    for (uint32_t c : children) freeTree(tree, c, depth + 1);
  }
  freePage(offset);
}

// The new leaf is cached and stored rather than written at once, and the caller points a header at
// it.
uint32_t CdxIndex::newEmptyRoot(const Tree& tree) {
  auto root = std::make_shared<Node>();
  root->keyLength = tree.keyLength;
  root->attr = kAttrRoot | kAttrLeaf;
  root->offset = allocPage();
  cache_.put(root->offset, root);
  store(tree, *root);
  return root->offset;
}

// Bottom-up: leaves packed full in key order, then each interior level over the one below.
void CdxIndex::buildTree(Tree& tree, const KeyList& entries) {
  // One level of the tree under construction; pending is held back until its right neighbour's
  // page is known.
  struct Level {
    Node pending;
    bool hasPending = false;
    int nodes = 0;
    std::vector<KeyEntry> uplinks;  // last key and record of each node, recno field
    std::vector<uint32_t> offsets;
  };
  // Nodes are mostly written to consecutive pages: they go out in runs.
  std::vector<uint8_t> run;
  uint32_t runStart = 0;
  // Writes the collected run of consecutive pages in one write.
  auto flushRun = [&] {
    if (!run.empty()) write(runStart, run.data(), run.size());
    run.clear();
  };
  auto emit = [&](const Node& node) {
    // A run is written out once it reaches 256 pages or when the next node does not directly
    // follow it.
    if (run.size() >= 256 * kPage || (!run.empty() && runStart + run.size() != node.offset)) flushRun();
    if (run.empty()) runStart = node.offset;
    const size_t at = run.size();
    run.resize(at + kPage);
    if (!cdx::encodeNode(node, tree.fill, run.data() + at)) throw DbfError(kEgLimit, "Index node overflow", path());
    fileSize_ = std::max<uint64_t>(fileSize_, node.offset + uint64_t{kPage});
  };
  // The level's last node gets no right link, and a level with a single node is the root.
  auto finishLevel = [&](Level& lv) {
    if (!lv.hasPending) return;
    lv.pending.right = kNone;
    if (lv.nodes == 1) lv.pending.attr = static_cast<uint16_t>(lv.pending.attr | kAttrRoot);
    emit(lv.pending);
    lv.hasPending = false;
  };
  // Allocating the new node's page gives the pending node its right link, so the pending node is
  // final and can be emitted. Each node's last entry and offset are kept for the level above.
  auto push = [&](Level& lv, Node&& node) {
    node.offset = allocPage();
    node.left = lv.hasPending ? lv.pending.offset : kNone;
    if (lv.hasPending) {
      lv.pending.right = node.offset;
      emit(lv.pending);
    }
    const int last = node.count() - 1;
    lv.uplinks.push_back(KeyEntry{std::string(node.key(last)), node.recnos[last]});
    lv.offsets.push_back(node.offset);
    lv.pending = std::move(node);
    lv.hasPending = true;
    ++lv.nodes;
  };

  dirty_ = true;
  // Pages are about to be overwritten, so remembered leaves must not be used.
  ++generation_;
  if (entries.empty()) {
    setRoot(tree, newEmptyRoot(tree));
    return;
  }
  const int kl = tree.keyLength;
  Level leaves;
  {
    Node cur;
    cur.keyLength = kl;
    cur.attr = kAttrLeaf;
    // Running size of cur: items of `bytes` each plus the stored part of each key.
    int stored = 0, prevTrail = 0;
    uint32_t maxRecno = 0;
    // Estimates the bytes per entry in a packed leaf: bits counts the bits of the key length, and
    // record numbers get 24 - 2 * bits bits, plus eight per added byte. For example, key length 10
    // gives 4 bits and 16 record bits; a largest record of 70000 needs 17 bits, so each entry
    // takes 4 bytes.
    auto bytesFor = [&](uint32_t maxR) {
      int bits = 0;
      for (int v = kl; v; v >>= 1) ++bits;
      int bytes = 3, recBits = 24 - 2 * bits;
      while (recBits < 32 && (static_cast<uint64_t>(maxR) >> recBits) != 0) {
        ++bytes;
        recBits += 8;
      }
      return bytes;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string_view key = entries.key(i);
      const uint32_t recno = entries.recno(i);
      int trail = 0;
      // Trailing fill bytes are not counted as stored.
      for (int k = kl; k > 0 && key[k - 1] == tree.fill; --k) ++trail;
      int dup = 0;
      if (cur.count() > 0) {
        const std::string_view p = cur.key(cur.count() - 1);
        // Bytes shared with the previous key are not counted either, up to the longer of the two
        // fill tails. With key length 10, "SMIRNOV   " then "SMITH     " share 3 bytes and trail
        // 5, so 2 bytes are counted.
        const int limit = kl - std::max(trail, prevTrail);
        while (dup < limit && key[dup] == p[dup]) ++dup;
      }
      const uint32_t newMax = std::max(maxRecno, recno);
      const int size = (cur.count() + 1) * bytesFor(newMax) + stored + (kl - dup - trail);
      // The entry that would overflow starts a new leaf. It then shares nothing with a previous
      // key, hence dup back to 0.
      if (cur.count() > 0 && size > cdx::kLeafSpace) {
        push(leaves, std::move(cur));
        cur = Node{};
        cur.keyLength = kl;
        cur.attr = kAttrLeaf;
        stored = 0;
        maxRecno = 0;
        dup = 0;
      }
      cur.keys.append(key.data(), kl);
      cur.recnos.push_back(recno);
      stored += kl - dup - trail;
      prevTrail = trail;
      maxRecno = std::max(maxRecno, recno);
    }
    push(leaves, std::move(cur));
    finishLevel(leaves);
  }
  std::vector<KeyEntry> links = std::move(leaves.uplinks);
  std::vector<uint32_t> offsets = std::move(leaves.offsets);
  const int capacity = cdx::interiorCapacity(kl);
  // Each interior level groups up to interiorCapacity entries from the level below per node, until
  // a single node is left; that node is the root.
  while (links.size() > 1) {
    Level lv;
    for (size_t i = 0; i < links.size(); i += capacity) {
      Node node;
      node.keyLength = kl;
      node.attr = 0;
      const size_t end = std::min(links.size(), i + capacity);
      for (size_t k = i; k < end; ++k) {
        node.keys.append(links[k].key.data(), kl);
        node.recnos.push_back(links[k].recno);
        node.children.push_back(offsets[k]);
      }
      push(lv, std::move(node));
    }
    finishLevel(lv);
    links = std::move(lv.uplinks);
    offsets = std::move(lv.offsets);
  }
  // Every page is handed to write before the header's root field is changed to point at the new
  // tree.
  flushRun();
  setRoot(tree, offsets.front());
}

// ---- the file ----

IndexTag& CdxIndex::tag(size_t i) {
  if (i >= tags_.size()) throw DbfError(kEgBound, "No such tag", path());
  return *tags_[i];
}

IndexTag* CdxIndex::findTag(std::string_view name) {
  // Lookup ignores letter case, since names are kept upper-cased.
  const std::string u = base::upperAscii(name);
  for (auto& t : tags_) {
    if (t->name_ == u) return t.get();
  }
  return nullptr;
}

// Frees the tag's tree and the directory entry (name padded to 10 with spaces, record number is
// the header offset), then the header pages. The tag object stays in tags_ for the caller to
// handle.
void CdxIndex::removeTag(CdxTag& tag) {
  freeTree(tag.tree_, tag.tree_.root, 0);
  std::string key = tag.name_;
  key.resize(10, ' ');
  removeEntry(directory_, key, tag.tree_.header);
  // The two header pages go to the free list too.
  freePage(tag.tree_.header + kPage);
  freePage(tag.tree_.header);
}

IndexTag& CdxIndex::addTag(const TagDefinition& def) {
  Op op(*this, true);
  const std::string name = base::upperAscii(def.name);
  // After upper-casing, a name must be 1 to 10 characters of A-Z, 0-9 or underscore.
  if (name.empty() || name.size() > 10) throw DbfError(kEgArg, "Invalid tag name", def.name);
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      throw DbfError(kEgArg, "Invalid tag name", def.name);
  }
  int keyLength = def.keyLength;
  // Numeric and date keys are always 8 bytes and logical keys 1; only character tags take the
  // length given.
  switch (def.keyType) {
    case Value::Type::kNumeric:
    case Value::Type::kDate: keyLength = 8; break;
    case Value::Type::kLogical: keyLength = 1; break;
    case Value::Type::kCharacter: break;
  }
  if (keyLength < 1 || keyLength > cdx::kMaxKey) throw DbfError(kEgLimit, "Key too long for a CDX tag", path());
  // Both expressions and their NULs must fit the 512-byte pool, and a key expression is required.
  if (def.keyExpression.empty() || def.keyExpression.size() + def.forExpression.size() + 2 > 512) {
    throw DbfError(kEgLimit, "Key expression too long", path());
  }
  CdxTag* t = nullptr;
  std::unique_ptr<CdxTag> owned;
  for (auto& existing : tags_) {
    if (existing->name_ == name) t = existing.get();
  }
  // A tag of the same name is replaced: its tree and header are freed, and the same object is
  // reused and moved to the end of tags_.
  if (t) {
    removeTag(*t);
    for (auto it = tags_.begin(); it != tags_.end(); ++it) {
      if (it->get() == t) {
        owned = std::move(*it);
        tags_.erase(it);
        break;
      }
    }
  } else {
    owned = std::make_unique<CdxTag>(*this, name);
    t = owned.get();
  }
  // Tag headers take two fresh pages at the end of the file.
  t->tree_.header = growFile(kPage, kHeaderSize);
  t->tree_.keyLength = keyLength;
  t->type_ = def.keyType;
  t->tree_.fill = def.keyType == Value::Type::kCharacter ? ' ' : '\0';
  // Bit 0x01 is set for a unique tag and 0x08 when there is a for expression, on top of 0x60.
  t->options_ = static_cast<uint8_t>(0x60 | (def.unique ? 0x01 : 0) | (def.forExpression.empty() ? 0 : 0x08));
  t->descending_ = def.descending;
  t->keyExpr_ = def.keyExpression;
  t->forExpr_ = def.forExpression;
  t->gone_ = false;
  t->lastLeaf_.reset();
  // The header is first written with no root; setRoot then stores the new empty leaf's offset in
  // it.
  t->tree_.root = 0;
  writeTagHeader(*t);
  setRoot(t->tree_, newEmptyRoot(t->tree_));
  std::string key = name;
  key.resize(10, ' ');
  // The directory entry's record number is the tag header's offset, which is how loadDirectory
  // finds the header.
  insertEntry(directory_, key, t->tree_.header, false);
  tags_.push_back(std::move(owned));
  return *t;
}

namespace {

// Keys in the file's (ascending) order, a unique tag keeping the first entry of each key.
void sortKeys(const CdxTag& tag, KeyList& keys, const std::string& path) {
  if (keys.keyLength() != tag.keyLength())
    throw DbfError(kEgDataWidth, "Key length differs from tag " + tag.name(), path);
  keys.sort(false, tag.unique());
}

}  // namespace

void CdxIndex::build(IndexTag& tagRef, KeyList& entries) {
  Op op(*this, true);
  CdxTag* t = nullptr;
  for (auto& x : tags_) {
    if (x.get() == &tagRef) t = x.get();
  }
  // Only a tag still in this index's live list can be built.
  if (!t) throw DbfError(kEgArg, "Tag is not of this index", path());
  if (t->gone_) throw DbfError(kEgCorruption, "Tag " + t->name_ + " was removed from the index", path());
  sortKeys(*t, entries, path());
  // The old tree's pages go to the free list, so buildTree takes them back first through
  // allocPage.
  freeTree(t->tree_, t->tree_.root, 0);
  buildTree(t->tree_, entries);
  t->lastLeaf_.reset();
}

void CdxIndex::rebuild(std::vector<KeyList>& entriesPerTag) {
  Op op(*this, Op::Use::kRebuild);
  rebuildTrees(entriesPerTag);
  // After a full rebuild the trees are sound again, so the next check can keep its cache when
  // nothing else moved.
  interrupted_ = false;
  markerKnown_ = true;
}

void CdxIndex::clear() {
  Op op(*this, true);
  std::vector<KeyList> none;
  // An empty list per tag, each with that tag's key length, leaves every tag with one empty root
  // leaf.
  for (const auto& t : tags_) none.emplace_back(t->keyLength());
  rebuildTrees(none);
}

// The file header, the tag headers and the tag directory stay where they are; every other page of the
// file is taken again for the new trees, in file order, before the file grows. What is left over is
// cut from the end of the file, or (below a tag header) put on the free list. None of the old trees
// is read, so that this also mends a file whose trees a crash left half written.
void CdxIndex::rebuildTrees(std::vector<KeyList>& entriesPerTag) {
  // entriesPerTag[i] belongs to tags_[i], so the counts must match.
  if (entriesPerTag.size() != tags_.size()) throw DbfError(kEgArg, "One list of entries per tag", path());
  for (size_t i = 0; i < tags_.size(); ++i) sortKeys(*tags_[i], entriesPerTag[i], path());
  const uint64_t pages = fileSize_ / kPage;
  std::vector<bool> kept(pages, false);
  // Marks each page that overlaps bytes [offset, offset + bytes). With kPage 512, a tag header at
  // 2048 keeps pages 4 and 5.
  auto keep = [&](uint64_t offset, uint64_t bytes) {
    for (uint64_t p = offset / kPage; p < (offset + bytes + kPage - 1) / kPage && p < pages; ++p) kept[p] = true;
  };
  keep(0, kHeaderSize);
  for (const auto& t : tags_) keep(t->tree_.header, kHeaderSize);
  // The directory tree is walked with a stack; more nodes than the file has pages means a loop.
  std::vector<uint32_t> pending{directory_.root};
  for (size_t guard = 0; !pending.empty(); ++guard) {
    if (guard > pages) indexio::throwCorrupt(path(), "tag directory loops");
    const NodePtr node = load(directory_, pending.back());
    pending.pop_back();
    keep(node->offset, kPage);
    if (!node->leaf()) pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  // Cached nodes are dropped, since the pages they came from are about to be overwritten.
  dropCache();
  reuse_.clear();
  // The list runs in ascending offset order, so the new trees fill the old pages from the front of
  // the file.
  for (uint64_t p = 0; p < pages; ++p) {
    if (!kept[p]) reuse_.push_back(static_cast<uint32_t>(p * kPage));
  }
  reused_ = 0;
  usedEnd_ = 0;
  // usedEnd_ starts at the end of the last kept page; allocPage moves it up as pages are taken.
  for (uint64_t p = pages; p > 0; --p) {
    if (kept[p - 1]) {
      usedEnd_ = p * kPage;
      break;
    }
  }
  // The old free list is dropped; every page on it is already in reuse_.
  freeHead_ = 0;
  rebuilding_ = true;
  // If a build throws, this still ends the rebuild mode and empties the list.
  struct Done {
    CdxIndex& f;
    ~Done() {
      f.rebuilding_ = false;
      f.reuse_.clear();
    }
  } done{*this};
  for (size_t i = 0; i < tags_.size(); ++i) {
    buildTree(tags_[i]->tree_, entriesPerTag[i]);
    tags_[i]->lastLeaf_.reset();
  }
  std::vector<uint32_t> left(reuse_.begin() + static_cast<std::ptrdiff_t>(reused_), reuse_.end());
  rebuilding_ = false;
  reuse_.clear();
  // Leftover pages below the last page in use go to the free list; those above it are cut off
  // below.
  for (uint32_t offset : left) {
    if (offset < usedEnd_) freePage(offset);
  }
  uint8_t h[4];
  putLe32(h, freeHead_);
  write(4, h, 4);
  // head_ gets the new free head as well, so a later header write carries it.
  putLe32(head_ + 4, freeHead_);
  if (usedEnd_ < fileSize_) {
    truncate(usedEnd_);
    fileSize_ = usedEnd_;
  }
  dirty_ = true;
}

// ---- the tag ----

void CdxTag::setKeyType(Value::Type type) {
  // Numeric and date types need an 8-byte key and logical a 1-byte key; character fits any length.
  const int need =
      type == Value::Type::kNumeric || type == Value::Type::kDate ? 8 : (type == Value::Type::kLogical ? 1 : 0);
  if (need != 0 && need != tree_.keyLength) {
    throw DbfError(kEgDataType, "Key type does not fit tag " + name_, file_.path());
  }
  const char fill = type == Value::Type::kCharacter ? ' ' : '\0';
  type_ = type;
  // Nodes were decoded with the old fill byte, so the cache and the remembered leaf are dropped
  // when it changes.
  if (fill != tree_.fill) {
    tree_.fill = fill;
    lastLeaf_.reset();
    file_.dropCache();
  }
}

KeyFormat CdxTag::format() const {
  KeyFormat f;
  f.cdx = true;
  f.type = type_;
  f.length = tree_.keyLength;
  return f;
}

std::string CdxTag::encode(const Value& v) const {
  if (v.type != type_) throw DbfError(kEgDataType, "Key type differs from tag " + name_, file_.path());
  return format().encode(v, file_.path());
}

std::string CdxTag::encodeSeek(const Value& v) const {
  // A character seek uses the text cut to the key length, without padding, so that seek compares
  // only that many bytes as a prefix.
  if (v.type == Value::Type::kCharacter && type_ == Value::Type::kCharacter) return v.text.substr(0, tree_.keyLength);
  return encode(v);
}

void CdxTag::checkKey(const KeyEntry& entry) const {
  if (static_cast<int>(entry.key.size()) != tree_.keyLength) {
    throw DbfError(kEgDataWidth, "Key length differs from tag " + name_, file_.path());
  }
  if (gone_) throw DbfError(kEgCorruption, "Tag " + name_ + " was removed from the index", file_.path());
}

// Keeps the leaf, index, generation and a copy of the entry, so that a later step from this entry
// can go on from the leaf; an empty position clears it.
std::optional<KeyEntry> CdxTag::remember(const cdx::Position& pos) {
  if (!pos) {
    lastLeaf_.reset();
    return std::nullopt;
  }
  lastLeaf_ = pos.leaf;
  lastIndex_ = pos.index;
  lastGeneration_ = file_.generation_;
  lastEntry_ = KeyEntry{std::string(pos.leaf->key(pos.index)), pos.leaf->recnos[pos.index]};
  return lastEntry_;
}

// The remembered leaf is used only if no page was freed or rebuilt since, and the caller steps
// from the entry last returned.
bool CdxTag::cursorAt(const KeyEntry& from) const {
  return lastLeaf_ && lastGeneration_ == file_.generation_ && lastEntry_.recno == from.recno &&
         lastEntry_.key == from.key;
}

void CdxTag::insert(const KeyEntry& entry) {
  CdxIndex::Op op(file_, true);
  checkKey(entry);
  // An insert may split or move the remembered leaf, so it is forgotten afterwards.
  file_.insertEntry(tree_, entry.key, entry.recno, unique());
  lastLeaf_.reset();
}

bool CdxTag::remove(const KeyEntry& entry) {
  CdxIndex::Op op(file_, true);
  checkKey(entry);
  lastLeaf_.reset();
  return file_.removeEntry(tree_, entry.key, entry.recno);
}

std::optional<KeyEntry> CdxTag::first() {
  CdxIndex::Op op(file_, false);
  if (gone_) return std::nullopt;
  // A descending tag reads the file backwards, so its first entry is the file's last.
  return remember(descending_ ? file_.lastPos(tree_) : file_.firstPos(tree_));
}

std::optional<KeyEntry> CdxTag::last() {
  CdxIndex::Op op(file_, false);
  if (gone_) return std::nullopt;
  return remember(descending_ ? file_.firstPos(tree_) : file_.lastPos(tree_));
}

std::optional<KeyEntry> CdxTag::seek(std::string_view prefix) {
  CdxIndex::Op op(file_, false);
  if (gone_) return std::nullopt;
  const std::string p(prefix.substr(0, tree_.keyLength));
  // Only the prefix's bytes are compared, so a shorter prefix matches every key that starts with
  // it.
  auto cmp = [p](std::string_view k) { return std::memcmp(k.data(), p.data(), p.size()); };
  if (!descending_) return remember(file_.lowerBound(tree_, [&](std::string_view k, uint32_t) { return cmp(k) >= 0; }));
  // Descending: the last entry (in key order) whose start is not above the prefix.
  cdx::Position pos = file_.lowerBound(tree_, [&](std::string_view k, uint32_t) { return cmp(k) > 0; });
  // When no key starts above the prefix, the file's last entry is the answer.
  if (!pos) return remember(file_.lastPos(tree_));
  // A failed step back (the found entry is the file's first) leaves pos empty, so nullopt is
  // returned. For keys A, B, C and prefix B, the search finds C and steps back to B.
  if (!file_.stepPrev(tree_, pos)) return remember(pos);
  return remember(pos);
}

std::optional<KeyEntry> CdxTag::next(const KeyEntry& from) { return step(from, !descending_); }

std::optional<KeyEntry> CdxTag::prev(const KeyEntry& from) { return step(from, descending_); }

// One entry on from `from` in the file's (ascending) order, forwards or backwards; a descending tag
// reads the file backwards, so its next is the file's previous.
std::optional<KeyEntry> CdxTag::step(const KeyEntry& from, bool fileForward) {
  CdxIndex::Op op(file_, false);
  if (gone_) return std::nullopt;
  cdx::Position pos;
  // Fast path: the remembered leaf holds from, so one step along it answers.
  if (cursorAt(from)) {
    pos.leaf = lastLeaf_;
    pos.index = lastIndex_;
    pos.pathValid = false;
    if (fileForward)
      file_.stepNext(tree_, pos);
    else
      file_.stepPrev(tree_, pos);
    return remember(pos);
  }
  if (static_cast<int>(from.key.size()) != tree_.keyLength)
    throw DbfError(kEgDataWidth, "Key length differs", file_.path());
  // Otherwise the tree is searched again by key and record number, which also works when from has
  // since been removed. Forward gives the first entry strictly after from.
  if (fileForward) {
    return remember(file_.lowerBound(
        tree_, [&](std::string_view k, uint32_t r) { return compareEntry(k, r, from.key, from.recno) > 0; }));
  }
  // Backward finds the first entry not below from and steps back to the last entry strictly below
  // it; when none is at or above from, the file's last entry is taken.
  pos = file_.lowerBound(tree_,
                         [&](std::string_view k, uint32_t r) { return compareEntry(k, r, from.key, from.recno) >= 0; });
  if (!pos) return remember(file_.lastPos(tree_));
  file_.stepPrev(tree_, pos);
  return remember(pos);
}

// Within the leaf of the last entry returned, or into its neighbour when that is in memory too.
bool CdxTag::stepCached(const KeyEntry& from, bool forward, KeyEntry& out) {
  // false means nothing was found here and out is left as it was; on success the remembered
  // generation stays as it was.
  if (gone_ || !cursorAt(from) || !file_.mayStepCached()) return false;
  const bool fileForward = forward != descending_;
  int j = fileForward ? lastIndex_ + 1 : lastIndex_ - 1;
  cdx::NodePtr leaf = lastLeaf_;
  if (j < 0 || j >= leaf->count()) {
    const uint32_t next = fileForward ? leaf->right : leaf->left;
    auto* cached = next == kNone ? nullptr : file_.cache_.find(next);
    // A neighbour is only used when it is cached, is a nonempty leaf and was decoded with this
    // tag's key length.
    if (!cached || !(*cached)->leaf() || (*cached)->count() == 0 || (*cached)->keyLength != tree_.keyLength) {
      return false;
    }
    leaf = *cached;
    j = fileForward ? 0 : leaf->count() - 1;
  }
  lastLeaf_ = leaf;
  lastIndex_ = j;
  lastEntry_ = KeyEntry{std::string(leaf->key(j)), leaf->recnos[j]};
  out = lastEntry_;
  return true;
}

uint64_t CdxTag::count() {
  // A removed tag counts as empty.
  CdxIndex::Op op(file_, false);
  if (gone_) return 0;
  return file_.countEntries(tree_);
}

}  // namespace platform::dbf
