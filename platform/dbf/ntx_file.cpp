#include "platform/dbf/ntx_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "base/byte_order.h"
#include "base/julian.h"
#include "platform/dbf/os_file.h"

namespace platform::dbf {

using base::getLe16;
using base::getLe32;
using base::putLe16;
using base::putLe32;
using ntx::kPage;
using ntx::Page;
using ntx::PagePtr;
using ntx::Path;

namespace {

constexpr size_t kDepthLimit = 48;
constexpr uint32_t kMarkAt = kPage - sizeof indexio::kChangeMark;

// The first entry of a page for which pred(key, recno) holds, pred being false and then true along
// the page; count() when it holds for none.
template <typename P>
int firstWhere(const Page& page, const P& pred) {
  int lo = 0, hi = page.count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (pred(page.key(mid), page.recno(mid)))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

NtxIndex::NtxIndex(std::unique_ptr<indexio::IndexHandle> handle, const TagDefinition* def)
    : PagedIndex(std::move(handle)), name_(baseNameUpper(io_->path())) {
  if (def) {
    type_ = def->keyType;
    switch (def->keyType) {
      case Value::Type::kCharacter: keyLength_ = def->keyLength; break;
      case Value::Type::kNumeric:
        keyLength_ = def->keyLength > 0 ? def->keyLength : 10;
        keyDecimals_ = def->keyDecimals;
        break;
      case Value::Type::kDate: keyLength_ = 8; break;
      case Value::Type::kLogical: keyLength_ = 1; break;
    }
    if (keyLength_ < 1 || keyLength_ > ntx::kMaxKey) throw DbfError(kEgLimit, "Key too long for an NTX index", path());
    if (def->keyExpression.empty() || def->keyExpression.size() > 255 || def->forExpression.size() > 255) {
      throw DbfError(kEgLimit, "Key expression too long", path());
    }
    keyExpr_ = def->keyExpression;
    forExpr_ = def->forExpression;
    unique_ = def->unique;
    descending_ = def->descending;
    maxItems_ = (static_cast<int>(kPage) - 2) / (keyLength_ + 10) - 1;
    if ((maxItems_ & 1) && maxItems_ > 2) --maxItems_;
    halfPage_ = maxItems_ / 2;
    signature_ = static_cast<uint16_t>(forExpr_.empty() ? 6 : 7);
    makeEmptyPage();
    root_ = kPage;
    fileSize_ = kPage;
    writeHeader(true);
    writeEmptyRoot();
  }
  uint8_t h[kPage];
  // A file cut to its header by a rebuild that a crash stopped is still opened: its change mark says so.
  if (io_->size() < kPage) indexio::throwCorrupt(path(), "NTX file too short");
  io_->read(0, h, kPage);
  signature_ = getLe16(h);
  if (signature_ & 0x8200) throw DbfError(kEgUnsupported, "Unsupported NTX variant", path());
  const int itemSize = getLe16(h + 12);
  keyLength_ = getLe16(h + 14);
  keyDecimals_ = getLe16(h + 16);
  maxItems_ = getLe16(h + 18);
  halfPage_ = getLe16(h + 20);
  if ((signature_ & 0x06) == 0 || keyLength_ < 1 || keyLength_ > ntx::kMaxKey || itemSize != keyLength_ + 8 ||
      keyDecimals_ >= keyLength_ + (keyDecimals_ == 0 ? 1 : 0) || maxItems_ < 2 ||
      2 + (maxItems_ + 1) * (2 + itemSize) > static_cast<int>(kPage) || halfPage_ < 1 || halfPage_ > maxItems_) {
    indexio::throwCorrupt(path(), "NTX header");
  }
  makeEmptyPage();
  if (!def) {
    keyExpr_ = indexio::cString(h + 22, 256);
    unique_ = h[278] != 0;
    descending_ = h[280] != 0;
    forExpr_ = (signature_ & 0x01) ? indexio::cString(h + 282, 256) : std::string();
    type_ = keyDecimals_ > 0 ? Value::Type::kNumeric : Value::Type::kCharacter;
    if (keyExpr_.empty()) indexio::throwCorrupt(path(), "NTX header without key expression");
  }
  lockRead();
  unlock();
}

// Pages changed in memory reach the file; a change mark still set stays for the next open to see.
NtxIndex::~NtxIndex() { keepChanges(); }

IndexTag& NtxIndex::tag(size_t i) {
  if (i != 0) throw DbfError(kEgBound, "No such tag", path());
  return *this;
}

IndexTag* NtxIndex::findTag(std::string_view name) { return base::equalsNoCase(name, name_) ? this : nullptr; }

IndexTag& NtxIndex::addTag(const TagDefinition&) {
  throw DbfError(kEgUnsupported, "An NTX file holds one ordering", path());
}

// The version counts every writer's changes; the root and the free list head move with them. The
// change mark is cleared by writing the whole header as it was read, so that the two go in one write.
void NtxIndex::writeChangeCounter(bool clearMark) {
  ++version_;
  if (!clearMark) {
    writeHeader(false);
    return;
  }
  putLe16(head_, signature_);
  putLe16(head_ + 2, version_);
  putLe32(head_ + 4, root_);
  putLe32(head_ + 8, nextFree_);
  io_->writeThrough(0, head_, kPage);
}

// The mark sits in the last bytes of the header page, which the format leaves unused.
void NtxIndex::writeMark(bool set) {
  io_->writeThrough(kMarkAt, set ? indexio::kChangeMark : head_ + kMarkAt, sizeof indexio::kChangeMark);
}

// Every writer counts the header's version up; unchanged, the cached pages are still the file's.
void NtxIndex::checkChanges() {
  fileSize_ = io_->size();
  io_->read(0, head_, kPage);
  const bool mark = std::memcmp(head_ + kMarkAt, indexio::kChangeMark, sizeof indexio::kChangeMark) == 0;
  // What the mark covered before it was written is not known: the bytes are cleared to zeros.
  if (mark) std::memset(head_ + kMarkAt, 0, sizeof indexio::kChangeMark);
  interrupted_ = mark && !marked_;
  const uint16_t version = getLe16(head_ + 2);
  const uint32_t root = getLe32(head_ + 4);
  const uint32_t next = getLe32(head_ + 8);
  if (interrupted_) {
    // The tree may be half written: nothing of it is read until it is rebuilt.
    dropCache();
    markerKnown_ = false;
    version_ = version;
    root_ = root;
    nextFree_ = next;
    return;
  }
  if (markerKnown_ && version == version_ && root == root_ && next == nextFree_) return;
  dropCache();
  version_ = version;
  root_ = root;
  nextFree_ = next;
  checkPage(root_);
  if (nextFree_ != 0) checkPage(nextFree_);
  markerKnown_ = true;
}

void NtxIndex::writeHeader(bool full) {
  uint8_t h[kPage] = {};
  putLe16(h, signature_);
  putLe16(h + 2, version_);
  putLe32(h + 4, root_);
  putLe32(h + 8, nextFree_);
  if (!full) {
    write(0, h, 12);
    return;
  }
  putLe16(h + 12, static_cast<uint32_t>(keyLength_ + 8));
  putLe16(h + 14, static_cast<uint32_t>(keyLength_));
  putLe16(h + 16, static_cast<uint32_t>(keyDecimals_));
  putLe16(h + 18, static_cast<uint32_t>(maxItems_));
  putLe16(h + 20, static_cast<uint32_t>(halfPage_));
  std::memcpy(h + 22, keyExpr_.data(), keyExpr_.size());
  h[278] = unique_ ? 1 : 0;
  h[280] = descending_ ? 1 : 0;
  std::memcpy(h + 282, forExpr_.data(), forExpr_.size());
  io_->write(0, h, kPage);
  std::memcpy(head_, h, kPage);
}

void NtxIndex::checkPage(uint32_t offset) const {
  if (offset < kPage || offset % kPage != 0 || offset + static_cast<uint64_t>(kPage) > fileSize_) {
    indexio::throwCorrupt(path(), "NTX page outside the file");
  }
}

// ---- pages ----

void Page::setEntry(int i, std::string_view k, uint32_t r) {
  base::putLe32(item(i) + 4, r);
  std::memcpy(item(i) + 8, k.data(), keyLength);
}

void Page::insertItems(int i, int n) {
  const int items = count() + 1;  // with the rightmost child's
  std::memmove(item(i + n), item(i), static_cast<size_t>(items - i) * itemSize);
  setCount(count() + n);
}

void Page::eraseItems(int i, int n) {
  const int items = count() + 1;
  std::memmove(item(i), item(i + n), static_cast<size_t>(items - i - n) * itemSize);
  std::memset(item(items - n), 0, static_cast<size_t>(n) * itemSize);
  setCount(count() - n);
}

void NtxIndex::makeEmptyPage() {
  std::memset(empty_, 0, kPage);
  const int itemsAt = 2 + 2 * (maxItems_ + 1);
  for (int i = 0; i <= maxItems_; ++i)
    putLe16(empty_ + 2 + 2 * i, static_cast<uint32_t>(itemsAt + i * (keyLength_ + 8)));
}

void NtxIndex::setGeometry(Page& page) const {
  page.keyLength = static_cast<uint16_t>(keyLength_);
  page.itemSize = static_cast<uint16_t>(keyLength_ + 8);
  page.itemsAt = static_cast<uint16_t>(2 + 2 * (maxItems_ + 1));
  page.dirty = false;
}

// A page not yet cached, its bytes past the file's page zeroed. A page the cache gave up is reused:
// no allocation in the steady state of a large file.
PagePtr NtxIndex::blankPage(uint32_t offset) {
  PagePtr page = sparePage();
  if (!page) page = std::make_shared<Page>();
  setGeometry(*page);
  page->offset = offset;
  std::memset(page->bytes + kPage, 0, Page::kRoom - kPage);
  return page;
}

// A page without entries (its rightmost child 0).
PagePtr NtxIndex::newPage(uint32_t offset) {
  PagePtr page = blankPage(offset);
  std::memcpy(page->bytes, empty_, kPage);
  return page;
}

PagePtr NtxIndex::load(uint32_t offset) {
  if (auto* cached = cache_.find(offset)) {
    // The search reads lines all over the page one after the other: asked for at once, they come
    // from memory together rather than each in turn.
    const auto* p = reinterpret_cast<const char*>(cached->get());
    for (size_t at = 0; at < offsetof(Page, bytes) + kPage; at += 64) __builtin_prefetch(p + at);
    return *cached;
  }
  checkPage(offset);
  PagePtr page = blankPage(offset);
  uint8_t* b = page->bytes;
  io_->read(offset, b, kPage);
  const int n = getLe16(b);
  if (n > maxItems_) indexio::throwCorrupt(path(), "NTX page with too many keys");
  const int itemSize = keyLength_ + 8;
  const int itemsAt = page->itemsAt;
  if (std::memcmp(b + 2, empty_ + 2, static_cast<size_t>(itemsAt - 2)) != 0) {
    // Other programs reuse item slots in any order: the items are put in slot order.
    uint8_t copy[kPage];
    std::memcpy(copy, b, kPage);
    std::memcpy(b + 2, empty_ + 2, kPage - 2);
    for (int i = 0; i <= n; ++i) {
      const int o = getLe16(copy + 2 + 2 * i);
      if (o < itemsAt || o + itemSize > static_cast<int>(kPage))
        indexio::throwCorrupt(path(), "NTX item outside its page");
      std::memcpy(page->item(i), copy + o, static_cast<size_t>(itemSize));
    }
  }
  // What lies past the entries (the rightmost item's key, unused items) is not the page's: zeros,
  // as a page of ours is written.
  std::memset(page->item(n) + 4, 0, kPage - (itemsAt + static_cast<size_t>(n) * itemSize) - 4);
  const bool leaf = page->child(0) == 0;
  for (int i = 0; i <= n; ++i) {
    const uint32_t c = page->child(i);
    if ((c == 0) != leaf) indexio::throwCorrupt(path(), "NTX page mixes leaf and branch items");
    if (c != 0) {
      checkPage(c);
      if (c == offset) indexio::throwCorrupt(path(), "NTX page points to itself");
    }
  }
  cache_.put(offset, page);
  return page;
}

void NtxIndex::encodePage(const Page& page, uint8_t* out) { std::memcpy(out, page.bytes, kPage); }

void NtxIndex::store(Page& page) {
  if (page.count() > maxItems_) throw DbfError(kEgLimit, "NTX page overflow", path());
  fileSize_ = std::max<uint64_t>(fileSize_, page.offset + static_cast<uint64_t>(kPage));
  pageChanged(page);
}

// Free pages are chained through the left pointer of their first item.
uint32_t NtxIndex::allocPage() {
  if (nextFree_ != 0) {
    const uint32_t offset = nextFree_;
    checkPage(offset);
    uint8_t b[kPage];
    io_->read(offset, b, kPage);
    const int o = getLe16(b + 2);
    uint32_t next = 0;
    if (o >= 2 && o + 4 <= static_cast<int>(kPage)) next = getLe32(b + o);
    if (next != 0 && (next % kPage != 0 || next + static_cast<uint64_t>(kPage) > fileSize_ || next == offset)) {
      indexio::throwCorrupt(path(), "NTX free page list");
    }
    nextFree_ = next;
    cache_.erase(offset);
    writeHeader(false);
    dirty_ = true;
    return offset;
  }
  return growFile(kPage, kPage);
}

void NtxIndex::freePage(uint32_t offset) {
  uint8_t b[kPage];
  std::memcpy(b, empty_, kPage);
  putLe32(b + getLe16(b + 2), nextFree_);
  cache_.erase(offset);
  write(offset, b, kPage);
  nextFree_ = offset;
  writeHeader(false);
  dirty_ = true;
  ++generation_;
}

void NtxIndex::writeEmptyRoot() {
  write(kPage, empty_, kPage);
  fileSize_ = std::max<uint64_t>(fileSize_, 2 * kPage);
  root_ = kPage;
}

int NtxIndex::compare(std::string_view a, uint32_t ra, std::string_view b, uint32_t rb) const {
  int c = std::memcmp(a.data(), b.data(), keyLength_);
  if (descending_) c = -c;
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// ---- positions ----

template <typename P>
Path NtxIndex::lowerBound(const P& pred) {
  Path path, best;
  PagePtr page = load(root_);
  for (;;) {
    if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
    const int lo = firstWhere(*page, pred);
    if (lo < page->count()) {
      best = path;
      best.emplace_back(page, lo);
    }
    if (page->leaf()) break;
    path.emplace_back(page, lo);
    page = load(page->child(lo));
  }
  return best;
}

Path NtxIndex::edge(bool last) {
  Path path;
  PagePtr page = load(root_);
  for (;;) {
    if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
    if (page->leaf()) {
      if (page->count() == 0) {
        path.emplace_back(page, 0);
        if (last ? !stepPrev(path) : !stepNext(path)) return {};
        return path;
      }
      path.emplace_back(page, last ? page->count() - 1 : 0);
      return path;
    }
    const int i = last ? page->count() : 0;
    path.emplace_back(page, i);
    page = load(page->child(i));
  }
}

// From an entry (or an exhausted leaf) to the next entry in file order.
bool NtxIndex::stepNext(Path& path) {
  auto [page, i] = path.back();
  if (!page->leaf() && i < page->count()) {
    path.back().second = i + 1;
    PagePtr p = load(page->child(i + 1));
    for (;;) {
      if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
      if (p->leaf()) {
        path.emplace_back(p, 0);
        if (p->count() > 0) return true;
        break;
      }
      path.emplace_back(p, 0);
      p = load(p->child(0));
    }
  } else if (page->leaf() && i + 1 < page->count()) {
    path.back().second = i + 1;
    return true;
  }
  path.pop_back();
  while (!path.empty()) {
    auto [q, j] = path.back();
    if (j < q->count()) return true;
    path.pop_back();
  }
  return false;
}

bool NtxIndex::stepPrev(Path& path) {
  auto [page, i] = path.back();
  if (!page->leaf() && i < page->count()) {
    PagePtr p = load(page->child(i));
    for (;;) {
      if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
      if (p->leaf()) {
        path.emplace_back(p, p->count() > 0 ? p->count() - 1 : 0);
        if (p->count() > 0) return true;
        break;
      }
      path.emplace_back(p, p->count());
      p = load(p->child(p->count()));
    }
  } else if (page->leaf() && i > 0 && i <= page->count()) {
    path.back().second = i - 1;
    return true;
  }
  path.pop_back();
  while (!path.empty()) {
    auto& [q, j] = path.back();
    if (j > 0) {
      --j;
      return true;
    }
    path.pop_back();
  }
  return false;
}

// The exact entry; other programs append equal keys in arrival order, so when the ordered search
// misses, the run of equal keys is walked.
Path NtxIndex::find(const KeyEntry& e) {
  Path p = lowerBound([&](std::string_view k, uint32_t r) { return compare(k, r, e.key, e.recno) >= 0; });
  if (!p.empty()) {
    auto [page, i] = p.back();
    if (page->recno(i) == e.recno && page->key(i) == e.key) return p;
  }
  p = lowerBound([&](std::string_view k, uint32_t) { return compare(k, 0, e.key, 0) >= 0; });
  while (!p.empty()) {
    auto [page, i] = p.back();
    if (page->key(i) != e.key) break;
    if (page->recno(i) == e.recno) return p;
    if (!stepNext(p)) break;
  }
  return {};
}

std::optional<KeyEntry> NtxIndex::remember(const Path& path) {
  if (path.empty()) {
    lastPath_.clear();
    return std::nullopt;
  }
  auto [page, i] = path.back();
  lastPath_ = path;
  lastGeneration_ = generation_;
  lastEntry_ = KeyEntry{std::string(page->key(i)), page->recno(i)};
  return lastEntry_;
}

bool NtxIndex::cursorAt(const KeyEntry& from) const {
  return !lastPath_.empty() && lastGeneration_ == generation_ && lastEntry_.recno == from.recno &&
         lastEntry_.key == from.key;
}

void NtxIndex::checkKey(const KeyEntry& entry) const {
  if (static_cast<int>(entry.key.size()) != keyLength_) {
    throw DbfError(kEgDataWidth, "Key length differs from the index", path());
  }
}

std::optional<KeyEntry> NtxIndex::first() {
  Op op(*this, false);
  return remember(edge(false));
}

std::optional<KeyEntry> NtxIndex::last() {
  Op op(*this, false);
  return remember(edge(true));
}

std::optional<KeyEntry> NtxIndex::seek(std::string_view prefix) {
  Op op(*this, false);
  const std::string p(prefix.substr(0, keyLength_));
  return remember(lowerBound([&](std::string_view k, uint32_t) {
    int c = std::memcmp(k.data(), p.data(), p.size());
    if (descending_) c = -c;
    return c >= 0;
  }));
}

std::optional<KeyEntry> NtxIndex::next(const KeyEntry& from) {
  Op op(*this, false);
  if (cursorAt(from)) {
    Path p = lastPath_;
    if (!stepNext(p)) p.clear();
    return remember(p);
  }
  checkKey(from);
  Path p = find(from);
  if (!p.empty()) {
    if (!stepNext(p)) p.clear();
    return remember(p);
  }
  return remember(lowerBound([&](std::string_view k, uint32_t r) { return compare(k, r, from.key, from.recno) > 0; }));
}

std::optional<KeyEntry> NtxIndex::prev(const KeyEntry& from) {
  Op op(*this, false);
  Path p;
  if (cursorAt(from)) {
    p = lastPath_;
  } else {
    checkKey(from);
    p = find(from);
    if (p.empty()) {
      p = lowerBound([&](std::string_view k, uint32_t r) { return compare(k, r, from.key, from.recno) >= 0; });
      if (p.empty()) return remember(edge(true));
    }
  }
  if (!stepPrev(p)) p.clear();
  return remember(p);
}

// Within the leaf of the last entry returned, or up to the entry of a page above it (all of them held
// by the cursor's path); a step down into another page goes through the file.
bool NtxIndex::stepCached(const KeyEntry& from, bool forward, KeyEntry& out) {
  if (!cursorAt(from) || !mayStepCached()) return false;
  auto [page, i] = lastPath_.back();
  if (!page->leaf()) return false;
  const int j = forward ? i + 1 : i - 1;
  if (j >= 0 && j < page->count()) {
    lastPath_.back().second = j;
  } else if (forward && j == page->count()) {
    // After a leaf's last entry comes the entry above it that has not been passed yet.
    size_t level = lastPath_.size() - 1;
    while (level > 0 && lastPath_[level - 1].second >= lastPath_[level - 1].first->count()) --level;
    if (level == 0) return false;
    lastPath_.resize(level);
  } else {
    return false;
  }
  auto [p, k] = lastPath_.back();
  lastEntry_ = KeyEntry{std::string(p->key(k)), p->recno(k)};
  out = lastEntry_;
  return true;
}

uint64_t NtxIndex::countPages(uint32_t offset, int depth, uint64_t& pages) {
  if (depth > static_cast<int>(kDepthLimit) || ++pages > fileSize_ / kPage) {
    indexio::throwCorrupt(path(), "NTX tree loops");
  }
  PagePtr page = load(offset);
  uint64_t n = static_cast<uint64_t>(page->count());
  if (!page->leaf()) {
    std::vector<uint32_t> children;
    for (int i = 0; i <= page->count(); ++i) children.push_back(page->child(i));
    for (uint32_t c : children) n += countPages(c, depth + 1, pages);
  }
  return n;
}

uint64_t NtxIndex::count() {
  Op op(*this, false);
  uint64_t pages = 0;
  return countPages(root_, 0, pages);
}

// ---- changes ----

void NtxIndex::insert(const KeyEntry& entry) {
  Op op(*this, true);
  checkKey(entry);
  lastPath_.clear();
  if (unique_) {
    Path p = lowerBound([&](std::string_view k, uint32_t) { return compare(k, 0, entry.key, 0) >= 0; });
    if (!p.empty() && p.back().first->key(p.back().second) == entry.key) return;
  }
  // The path's room is kept between calls so that an insert allocates nothing; its pages are let go
  // however the call ends, since a page held is never given up by the cache.
  Path& path = insertPath_;
  struct Release {
    Path& path;
    ~Release() { path.clear(); }
  } release{path};
  PagePtr page = load(root_);
  for (;;) {
    if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
    const int lo =
        firstWhere(*page, [&](std::string_view k, uint32_t r) { return compare(k, r, entry.key, entry.recno) >= 0; });
    if (lo < page->count() && page->recno(lo) == entry.recno && page->key(lo) == entry.key) return;
    path.emplace_back(page, lo);
    if (page->leaf()) break;
    page = load(page->child(lo));
  }
  {
    auto& [leaf, i] = path.back();
    leaf->insertItems(i, 1);
    leaf->setEntry(i, entry.key, entry.recno);
  }
  // Split upwards while a page holds more than it may.
  for (;;) {
    Page& x = *path.back().first;
    if (x.count() <= maxItems_) {
      store(x);
      break;
    }
    // x keeps the entries before mid, with mid's left child as its rightmost; the right page gets
    // those after it; mid's entry goes up.
    const int n = x.count();
    const int mid = n / 2;
    PagePtr right = newPage(allocPage());
    std::memcpy(right->item(0), x.item(mid + 1), static_cast<size_t>(n - mid) * x.itemSize);
    right->setCount(n - mid - 1);
    uint8_t upKey[ntx::kMaxKey];
    std::memcpy(upKey, x.item(mid) + 8, keyLength_);
    const uint32_t upRecno = x.recno(mid);
    std::memset(x.item(mid) + 4, 0, static_cast<size_t>(n - mid + 1) * x.itemSize - 4);
    x.setCount(mid);
    const std::string_view up(reinterpret_cast<const char*>(upKey), keyLength_);
    cache_.put(right->offset, right);
    store(*right);
    store(x);
    path.pop_back();
    if (path.empty()) {
      PagePtr root = newPage(allocPage());
      root->insertItems(0, 1);
      root->setEntry(0, up, upRecno);
      root->setChild(0, x.offset);
      root->setChild(1, right->offset);
      cache_.put(root->offset, root);
      store(*root);
      root_ = root->offset;
      writeHeader(false);
      break;
    }
    auto& [q, j] = path.back();
    q->insertItems(j, 1);
    q->setEntry(j, up, upRecno);
    q->setChild(j + 1, right->offset);
  }
}

bool NtxIndex::remove(const KeyEntry& entry) {
  Op op(*this, true);
  checkKey(entry);
  lastPath_.clear();
  Path path = find(entry);
  if (path.empty()) return false;
  auto [page, i] = path.back();
  if (!page->leaf()) {
    // An entry in a branch page gives way to the last entry of its left subtree.
    PagePtr p = load(page->child(i));
    while (!p->leaf()) {
      if (path.size() > kDepthLimit) indexio::throwCorrupt(this->path(), "NTX tree too deep");
      path.emplace_back(p, p->count());
      p = load(p->child(p->count()));
    }
    if (p->count() == 0) indexio::throwCorrupt(this->path(), "empty NTX leaf below a branch");
    const int k = p->count() - 1;
    page->setEntry(i, p->key(k), p->recno(k));
    store(*page);
    path.emplace_back(p, k);
    page = p;
    i = k;
  }
  page->eraseItems(i, 1);
  store(*page);
  fixUnderflow(path);
  return true;
}

// Pages below half full borrow from a neighbour or merge with it, up to the root.
void NtxIndex::fixUnderflow(Path& path) {
  while (path.size() > 1) {
    PagePtr x = path.back().first;
    if (x->count() >= halfPage_) break;
    path.pop_back();
    auto [q, j] = path.back();
    PagePtr left = j > 0 ? load(q->child(j - 1)) : nullptr;
    PagePtr right = j < q->count() ? load(q->child(j + 1)) : nullptr;
    if (left && left->count() > halfPage_) {
      // The separator comes down in front of x with left's rightmost child; left's last entry goes up.
      const int k = left->count() - 1;
      x->insertItems(0, 1);
      x->setEntry(0, q->key(j - 1), q->recno(j - 1));
      x->setChild(0, left->child(k + 1));
      q->setEntry(j - 1, left->key(k), left->recno(k));
      const uint32_t last = left->child(k);
      left->eraseItems(k, 1);
      left->setChild(k, last);
      store(*left);
      store(*x);
      store(*q);
      break;
    }
    if (right && right->count() > halfPage_) {
      // The separator comes down behind x with right's first child; right's first entry goes up.
      const int n = x->count();
      x->insertItems(n, 1);
      x->setEntry(n, q->key(j), q->recno(j));
      x->setChild(n + 1, right->child(0));
      q->setEntry(j, right->key(0), right->recno(0));
      right->eraseItems(0, 1);
      store(*right);
      store(*x);
      store(*q);
      break;
    }
    PagePtr into = left ? left : x;
    PagePtr from = left ? x : right;
    const int sep = left ? j - 1 : j;
    if (!from || into->count() + 1 + from->count() > maxItems_) break;
    // into's entries, the separator over into's rightmost child, then from's items.
    const int n = into->count();
    into->setEntry(n, q->key(sep), q->recno(sep));
    std::memcpy(into->item(n + 1), from->item(0), static_cast<size_t>(from->count() + 1) * into->itemSize);
    into->setCount(n + 1 + from->count());
    const uint32_t keep = q->child(sep);
    q->eraseItems(sep, 1);
    q->setChild(sep, keep);
    store(*into);
    freePage(from->offset);
    store(*q);
  }
  PagePtr root = load(root_);
  if (root->count() == 0 && !root->leaf()) {
    const uint32_t old = root_;
    root_ = root->child(0);
    writeHeader(false);
    freePage(old);
  }
}

// Bottom-up from the sorted keys, each page written straight into a buffer of pages: leaves first
// (k pages share n - (k - 1) entries, the k - 1 others separate them one level up), then each level
// of branch pages over the one below.
void NtxIndex::buildTree(const KeyList& keys) {
  const int m = maxItems_;
  const int itemSize = keyLength_ + 8;
  const int itemsAt = 2 + 2 * (m + 1);
  uint32_t nextOffset = kPage;
  std::vector<uint8_t> buffer;
  uint32_t bufferStart = kPage;
  buffer.reserve(256 * kPage);
  // One page of `count` entries (keys at the list positions given) and count + 1 children (0: leaf).
  auto emit = [&](int count, auto&& position, auto&& child) {
    if (buffer.size() >= 256 * kPage) {
      write(bufferStart, buffer.data(), buffer.size());
      bufferStart += static_cast<uint32_t>(buffer.size());
      buffer.clear();
    }
    const size_t at = buffer.size();
    buffer.resize(at + kPage, 0);
    uint8_t* b = buffer.data() + at;
    putLe16(b, static_cast<uint32_t>(count));
    for (int i = 0; i <= m; ++i) putLe16(b + 2 + 2 * i, static_cast<uint32_t>(itemsAt + i * itemSize));
    for (int i = 0; i <= count; ++i) {
      uint8_t* item = b + itemsAt + i * itemSize;
      putLe32(item, child(i));
      if (i < count) {
        const size_t k = position(i);
        putLe32(item + 4, keys.recno(k));
        std::memcpy(item + 8, keys.key(k).data(), static_cast<size_t>(keyLength_));
      }
    }
    const uint32_t offset = nextOffset;
    nextOffset += kPage;
    return offset;
  };
  const size_t n = keys.size();
  if (n == 0) {
    root_ = emit(
        0, [](int) { return size_t{0}; }, [](int) { return 0U; });
  } else {
    const size_t k = (n + 1 + m) / (m + 1);
    const size_t items = n - (k - 1);
    std::vector<uint32_t> children;
    std::vector<size_t> separators;  // list positions
    children.reserve(k);
    separators.reserve(k);
    size_t idx = 0;
    for (size_t p = 0; p < k; ++p) {
      const int cnt = static_cast<int>(items / k + (p < items % k ? 1 : 0));
      const size_t first = idx;
      children.push_back(emit(
          cnt, [&](int i) { return first + static_cast<size_t>(i); }, [](int) { return 0U; }));
      idx += static_cast<size_t>(cnt);
      if (p + 1 < k) separators.push_back(idx++);
    }
    while (children.size() > 1) {
      const size_t kc = children.size();
      const size_t k2 = (kc + m) / (m + 1);
      std::vector<uint32_t> up;
      std::vector<size_t> upSeparators;
      size_t pos = 0;
      for (size_t j = 0; j < k2; ++j) {
        const size_t c = kc / k2 + (j < kc % k2 ? 1 : 0);
        up.push_back(emit(
            static_cast<int>(c - 1), [&](int i) { return separators[pos + static_cast<size_t>(i)]; },
            [&](int i) { return children[pos + static_cast<size_t>(i)]; }));
        if (j + 1 < k2) upSeparators.push_back(separators[pos + c - 1]);
        pos += c;
      }
      children = std::move(up);
      separators = std::move(upSeparators);
    }
    root_ = children.front();
  }
  if (!buffer.empty()) write(bufferStart, buffer.data(), buffer.size());
  fileSize_ = nextOffset;
}

void NtxIndex::build(IndexTag& tagRef, KeyList& keys) {
  if (&tagRef != static_cast<IndexTag*>(this)) throw DbfError(kEgArg, "Tag is not of this index", path());
  Op op(*this, true);
  buildFrom(keys);
}

void NtxIndex::rebuild(std::vector<KeyList>& entriesPerTag) {
  if (entriesPerTag.size() != 1) throw DbfError(kEgArg, "An NTX file holds one ordering", path());
  Op op(*this, Op::Use::kRebuild);
  buildFrom(entriesPerTag[0]);
  interrupted_ = false;
}

// The file cut after its header and the tree written afresh, leaves first.
void NtxIndex::buildFrom(KeyList& keys) {
  if (keys.keyLength() != keyLength_) throw DbfError(kEgDataWidth, "Key length differs from the index", path());
  keys.sort(descending_, unique_);
  discardCache();
  lastPath_.clear();
  truncate(kPage);
  fileSize_ = kPage;
  nextFree_ = 0;
  buildTree(keys);
  writeHeader(false);
  dirty_ = true;
}

void NtxIndex::clear() {
  Op op(*this, true);
  discardCache();
  lastPath_.clear();
  truncate(kPage);
  fileSize_ = kPage;
  nextFree_ = 0;
  writeEmptyRoot();
  writeHeader(false);
  dirty_ = true;
}

// ---- keys ----

void NtxIndex::setKeyType(Value::Type type) {
  if ((type == Value::Type::kDate && keyLength_ < 8) || (type == Value::Type::kLogical && keyLength_ != 1)) {
    throw DbfError(kEgDataType, "Key type does not fit the index", path());
  }
  type_ = type;
}

KeyFormat NtxIndex::format() const {
  KeyFormat f;
  f.type = type_;
  f.length = keyLength_;
  f.decimals = keyDecimals_;
  return f;
}

std::string NtxIndex::encode(const Value& v) const { return format().encode(v, path()); }

std::string NtxIndex::encodeSeek(const Value& v) const {
  if (v.type == Value::Type::kCharacter) return v.text.substr(0, keyLength_);
  return encode(v);
}

}  // namespace platform::dbf
