// One 512-byte node of a CDX file, unpacked: interior nodes (key, record number and child per
// entry) and compact leaf nodes (record number, duplicate and trailing counts bit-packed, keys
// packed from the end of the node).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dbf::cdx {

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFFU;
constexpr int kLeafSpace = kPage - 24;      // 488
constexpr int kInteriorSpace = kPage - 12;  // 500
constexpr int kMaxKey = 240;
constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;

struct Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kNone;
  uint32_t right = kNone;
  int keyLength = 0;
  char fill = ' ';     // the tree's trailing fill, for encoding
  bool dirty = false;  // changed in memory only (exclusive use)
  std::string keys;    // count() * keyLength bytes
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  bool root() const { return (attr & kAttrRoot) != 0; }
  int count() const { return static_cast<int>(recnos.size()); }
  std::string_view key(int i) const {
    return std::string_view(keys).substr(static_cast<size_t>(i) * keyLength, keyLength);
  }
  void insert(int i, std::string_view key, uint32_t recno);
  void erase(int i);
};

// Unpacks a node; throws DbfError(kEgCorruption) naming path when its counts do not add up.
Node decodeNode(const uint8_t* page, uint32_t offset, int keyLength, char fill, const std::string& path);
// Packs a node into 512 bytes; false (and nothing usable) when a leaf's keys do not fit.
bool encodeNode(const Node& node, char fill, uint8_t* page);
// Bytes a leaf with these keys needs (compare with kLeafSpace).
int leafSize(const Node& node, char fill);
// How many interior entries fit in one node.
inline int interiorCapacity(int keyLength) { return kInteriorSpace / (keyLength + 8); }

}  // namespace platform::dbf::cdx
