// The page cache's table: page offset to page, open addressing with linear probing in one array, so
// that finding a cached page costs one probe where a node-based map costs a chain of pointers. Each
// entry carries the tick of its last use, so that a full cache gives up its least recently used pages
// rather than all of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform::dbf::indexio {

template <typename PageT>
class PageMap {
 public:
  using Ptr = std::shared_ptr<PageT>;

  // The cached page at offset, or nullptr.
  Ptr* find(uint32_t offset) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(offset);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.page) return nullptr;
      if (s.offset == offset) {
        s.used = ++tick_;
        return &s.page;
      }
    }
  }
  // The same without counting it as a use (writing a page back is none).
  Ptr* peek(uint32_t offset) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(offset);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.page) return nullptr;
      if (s.offset == offset) return &s.page;
    }
  }
  void put(uint32_t offset, Ptr page) { place(offset, std::move(page), ++tick_); }
  void erase(uint32_t offset) {
    if (slots_.empty()) return;
    size_t i = home(offset);
    for (;; i = (i + 1) & mask_) {
      if (!slots_[i].page) return;
      if (slots_[i].offset == offset) break;
    }
    // Later entries of the run move back into the gap, so that no probe stops short.
    slots_[i].page.reset();
    --size_;
    for (size_t j = (i + 1) & mask_; slots_[j].page; j = (j + 1) & mask_) {
      const size_t h = home(slots_[j].offset);
      const bool movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
      if (movable) {
        slots_[i] = std::move(slots_[j]);
        slots_[j].page.reset();
        i = j;
      }
    }
  }
  void clear() {
    for (Slot& s : slots_) s.page.reset();
    size_ = 0;
  }
  size_t size() const { return size_; }

  // The offsets of the least recently used pages for which evictable(pointer) holds, as many as it
  // takes to bring the table down to keep pages (fewer when too few may go). Pages are ranked by the
  // table's own record of their use; evictable is asked of the oldest only, so that a trim does not
  // touch every cached page.
  template <typename Evictable>
  std::vector<uint32_t> leastRecentlyUsed(size_t keep, const Evictable& evictable) const {
    if (size_ <= keep) return {};
    std::vector<std::pair<uint64_t, size_t>> candidates;  // last use, slot
    candidates.reserve(size_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].page) candidates.emplace_back(slots_[i].used, i);
    }
    size_t need = size_ - keep;
    std::vector<uint32_t> out;
    out.reserve(need);
    // The oldest `need` first; for each that may not go, one more from the rest.
    for (size_t from = 0; need > 0 && from < candidates.size();) {
      const size_t to = std::min(candidates.size(), from + need);
      std::nth_element(candidates.begin() + static_cast<std::ptrdiff_t>(from),
                       candidates.begin() + static_cast<std::ptrdiff_t>(to), candidates.end());
      for (size_t i = from; i < to; ++i) {
        const Slot& s = slots_[candidates[i].second];
        if (evictable(s.page)) {
          out.push_back(s.offset);
          --need;
        }
      }
      from = to;
    }
    return out;
  }

  // Removes the least recently used pages for which evictable(pointer) holds until at most keep remain
  // (fewer go when too few may), and hands them to `out`.
  template <typename Evictable>
  void trim(size_t keep, const Evictable& evictable, std::vector<Ptr>& out) {
    for (uint32_t offset : leastRecentlyUsed(keep, evictable)) out.push_back(take(offset));
  }

  // Removes the page at offset (which is cached) and hands it over.
  Ptr take(uint32_t offset) {
    Ptr page = *peek(offset);  // copied: erase finds the slot by its page
    erase(offset);
    return page;
  }

 private:
  struct Slot {
    uint32_t offset = 0;
    uint64_t used = 0;
    Ptr page;
  };

  void place(uint32_t offset, Ptr page, uint64_t used) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    for (size_t i = home(offset);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.page) {
        s.offset = offset;
        s.used = used;
        s.page = std::move(page);
        ++size_;
        return;
      }
      if (s.offset == offset) {
        s.used = used;
        s.page = std::move(page);
        return;
      }
    }
  }

  size_t home(uint32_t offset) const { return (static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ULL >> 20) & mask_; }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (Slot& s : old) {
      if (s.page) place(s.offset, std::move(s.page), s.used);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
  uint64_t tick_ = 0;
};

}  // namespace platform::dbf::indexio
