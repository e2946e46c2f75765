/*
 * Collects the fixed-length keys of one order in a single byte buffer, with a parallel vector of
 * record numbers, and sorts them through small Handle records. Each Handle holds the first sixteen
 * key bytes as two big-endian integers plus a slot index. After a sort, order_ maps positions to
 * slots. It is cleared when the sorted order equals the order added, or when a unique sort drops
 * entries and the buffers are rebuilt in key order. append clears order_, so entries added after a
 * sort read back in the order added until the next sort.
 */
#include "platform/dbf/key_list.h"

#include <algorithm>
#include <cstring>

namespace platform::dbf {

namespace {

constexpr size_t kPrefix = 16;

struct Handle {
  uint64_t high, low;  // the key's first sixteen bytes, big-endian (complemented for a falling order)
  uint32_t slot;
};

uint64_t prefixOf(const char* key, int from, int length) {
  uint64_t v = 0;
  // Reads eight bytes from `from`, treating positions past the key length as zero. For a 5-byte
  // key, high holds the five bytes followed by three zero bytes, and low is 0.
  for (int i = from; i < from + 8; ++i) v = (v << 8) | (i < length ? static_cast<uint8_t>(key[i]) : 0);
  return v;
}

}  // namespace

void KeyList::reserve(size_t n) {
  bytes_.reserve(n * static_cast<size_t>(keyLength_));
  recnos_.reserve(n);
}

char* KeyList::append(uint32_t recno) {
  order_.clear();
  const size_t at = bytes_.size();
  bytes_.resize(at + static_cast<size_t>(keyLength_));
  recnos_.push_back(recno);
  return bytes_.data() + at;
}

void KeyList::add(std::string_view key, uint32_t recno) {
  // A shorter key leaves the rest of its slot as the zero bytes from the resize in append.
  std::memcpy(append(recno), key.data(), std::min(key.size(), static_cast<size_t>(keyLength_)));
}

void KeyList::sort(bool descending, bool unique) {
  const size_t n = recnos_.size();
  const size_t kl = static_cast<size_t>(keyLength_);
  const char* base = bytes_.data();
  std::vector<Handle> handles(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t high = prefixOf(base + i * kl, 0, keyLength_);
    const uint64_t low = prefixOf(base + i * kl, 8, keyLength_);
    // Complementing the prefix for a falling order lets the plain < in the comparator yield the
    // reversed order.
    handles[i] = Handle{descending ? ~high : high, descending ? ~low : low, static_cast<uint32_t>(i)};
  }
  auto less = [&](const Handle& a, const Handle& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Keys longer than sixteen bytes are compared on their remaining bytes, negated for a falling
    // order.
    if (kl > kPrefix) {
      int c = std::memcmp(base + a.slot * kl + kPrefix, base + b.slot * kl + kPrefix, kl - kPrefix);
      if (descending) c = -c;
      if (c != 0) return c < 0;
    }
    // Equal keys are ordered by ascending record number, in both directions.
    return recnos_[a.slot] < recnos_[b.slot];
  };
  // Input that is already sorted costs a single is_sorted pass.
  if (!std::is_sorted(handles.begin(), handles.end(), less)) std::sort(handles.begin(), handles.end(), less);
  order_.clear();
  order_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t slot = handles[i].slot;
    // Equal keys are adjacent and ordered by record number, so a unique order keeps the lowest
    // record number of each key.
    if (unique && !order_.empty() && std::memcmp(base + order_.back() * kl, base + slot * kl, kl) == 0) continue;
    order_.push_back(slot);
  }
  // Entries a unique order leaves out are gone for good.
  if (order_.size() != n) {
    // The rebuilt buffers are already in key order, so order_ is cleared afterwards.
    std::string bytes;
    std::vector<uint32_t> recnos;
    bytes.reserve(order_.size() * kl);
    recnos.reserve(order_.size());
    for (uint32_t slot : order_) {
      bytes.append(base + slot * kl, kl);
      recnos.push_back(recnos_[slot]);
    }
    bytes_ = std::move(bytes);
    recnos_ = std::move(recnos);
    order_.clear();
    return;
  }
  bool identity = true;
  for (size_t i = 0; i < n && identity; ++i) identity = order_[i] == i;
  // An identity mapping is dropped, so key() and recno() index the slots directly.
  if (identity) order_.clear();
}

}  // namespace platform::dbf
