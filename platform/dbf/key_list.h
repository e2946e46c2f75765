// The keys of one order as a build needs them: fixed-size slots in one flat buffer with their record
// numbers, put in order by sorting small handles (a slot number with the key's first eight bytes as a
// number), so that a million keys cost a few allocations instead of a million.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dbf {

class KeyList {
 public:
  explicit KeyList(int keyLength = 0) : keyLength_(keyLength) {}

  int keyLength() const { return keyLength_; }
  size_t size() const { return recnos_.size(); }
  bool empty() const { return recnos_.empty(); }
  void reserve(size_t n);
  // A new slot of keyLength bytes for the caller to fill.
  char* append(uint32_t recno);
  void add(std::string_view key, uint32_t recno);  // key: keyLength bytes

  // Key order: the key bytes as unsigned (descending: the other way round), then the record number;
  // `unique` keeps the first entry of each key. Already sorted lists cost one pass.
  void sort(bool descending, bool unique);
  // The i-th entry (in key order once sorted, else in the order added).
  std::string_view key(size_t i) const {
    const size_t slot = order_.empty() ? i : order_[i];
    return std::string_view(bytes_.data() + slot * static_cast<size_t>(keyLength_), static_cast<size_t>(keyLength_));
  }
  uint32_t recno(size_t i) const { return recnos_[order_.empty() ? i : order_[i]]; }

 private:
  int keyLength_;
  std::string bytes_;
  std::vector<uint32_t> recnos_;
  std::vector<uint32_t> order_;  // slots in key order; empty: in the order added
};

}  // namespace platform::dbf
