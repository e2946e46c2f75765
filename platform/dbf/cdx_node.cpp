/*
 * Moves CDX nodes between their 512-byte page form and the unpacked Node, and measures the space a
 * leaf's keys need. Interior pages are a plain array of key, big-endian record number and
 * big-endian child offset. Leaf pages hold bit-packed items growing up from byte 24 and keys
 * growing down from the page end; each key is stored without the prefix it shares with its
 * predecessor and without its trailing fill. leafSize and encodeNode share leafLayout and
 * compress, so a leaf whose leafSize is at most kLeafSpace also encodes.
 */
#include "platform/dbf/cdx_node.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "platform/dbf/index_file.h"

namespace platform::dbf::cdx {

using base::getBe32;
using base::getLe16;
using base::getLe32;
using base::putBe32;
using base::putLe16;
using base::putLe32;

// Copies exactly keyLength bytes from key, which must be that long; an interior caller inserts the
// child itself.
void Node::insert(int i, std::string_view key, uint32_t recno) {
  keys.insert(static_cast<size_t>(i) * keyLength, key.data(), keyLength);
  recnos.insert(recnos.begin() + i, recno);
}

// Drops the child too on interior nodes, keeping the three arrays index-aligned.
void Node::erase(int i) {
  keys.erase(static_cast<size_t>(i) * keyLength, keyLength);
  recnos.erase(recnos.begin() + i);
  if (!children.empty()) children.erase(children.begin() + i);
}

namespace {

int countBits(int value) {
  int bits = 0;
  for (; value; value >>= 1) ++bits;
  return bits;
}

int trailing(std::string_view key, char fill) {
  int n = 0;
  for (size_t i = key.size(); i > 0 && key[i - 1] == fill; --i) ++n;
  return n;
}

// Record-number bytes and bits of a leaf's items: enough for the node's largest record number.
void leafLayout(const Node& node, int& bytes, int& recBits, int& countBitsOut) {
  uint32_t maxRecno = 0;
  for (uint32_t r : node.recnos) maxRecno = std::max(maxRecno, r);
  // Each count gets the bits of keyLength itself, and the record number gets the rest of 3 bytes
  // plus 8 bits per byte added. For keyLength 10 that is 4 count bits and 16 record bits, and a
  // largest record number of 70000 takes a fourth byte and 24 record bits.
  countBitsOut = countBits(node.keyLength);
  bytes = 3;
  recBits = 24 - 2 * countBitsOut;
  while (recBits < 32 && (static_cast<uint64_t>(maxRecno) >> recBits) != 0) {
    ++bytes;
    recBits += 8;
  }
}

// What a leaf leaves out of key i: the leading bytes it shares with key i - 1 (dup) and its trailing
// fill bytes (trail). prevTrail carries the trail of key i - 1 from one call to the next.
struct Compression {
  int dup = 0;
  int trail = 0;
};
Compression compress(const Node& node, int i, char fill, int& prevTrail) {
  const std::string_view k = node.key(i);
  Compression c;
  c.trail = trailing(k, fill);
  if (i > 0) {
    const std::string_view p = node.key(i - 1);
    // The shared prefix stops short of either key's trailing fill: after "AA  ", the key "AB  "
    // has trail 2, limit 2 and dup 1, so only "B" is stored.
    const int limit = node.keyLength - std::max(c.trail, prevTrail);
    while (c.dup < limit && k[c.dup] == p[c.dup]) ++c.dup;
  }
  // Calls must go i = 0, 1, 2 in order with one prevTrail starting at 0, since each limit depends
  // on the previous key's trail.
  prevTrail = c.trail;
  return c;
}

}  // namespace

int leafSize(const Node& node, char fill) {
  const int n = node.count();
  if (n == 0) return 0;
  int bytes, recBits, cbits;
  leafLayout(node, bytes, recBits, cbits);
  int size = n * bytes;
  int prevTrail = 0;
  for (int i = 0; i < n; ++i) {
    const Compression c = compress(node, i, fill, prevTrail);
    size += node.keyLength - c.dup - c.trail;
  }
  return size;
}

bool encodeNode(const Node& node, char fill, uint8_t* page) {
  std::memset(page, 0, kPage);
  putLe16(page, node.attr);
  putLe16(page + 2, static_cast<uint32_t>(node.count()));
  putLe32(page + 4, node.left);
  putLe32(page + 8, node.right);
  const int n = node.count();
  const int kl = node.keyLength;
  if (!node.leaf()) {
    // Interior entries are a fixed kl + 8 bytes, so only their number limits the node: 27 of them
    // for keyLength 10.
    if (n > interiorCapacity(kl)) return false;
    uint8_t* p = page + 12;
    for (int i = 0; i < n; ++i) {
      std::memcpy(p, node.key(i).data(), kl);
      putBe32(p + kl, node.recnos[i]);
      putBe32(p + kl + 4, node.children[i]);
      p += kl + 8;
    }
    return true;
  }
  int bytes, recBits, cbits;
  leafLayout(node, bytes, recBits, cbits);
  const uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFU : ((1U << recBits) - 1);
  const uint8_t countMask = static_cast<uint8_t>((1U << cbits) - 1);
  int keyPos = kPage;
  int itemPos = 24;
  int prevTrail = 0;
  for (int i = 0; i < n; ++i) {
    const Compression c = compress(node, i, fill, prevTrail);
    const int stored = kl - c.dup - c.trail;
    keyPos -= stored;
    // The leaf is full once this key would reach down into the item area.
    if (keyPos < itemPos + bytes) return false;
    std::memcpy(page + keyPos, node.key(i).data() + c.dup, stored);
    // The record number sits in the low recBits, the duplicate count above it and the trailing
    // count on top: keyLength 10, recno 5, dup 1, trail 2 gives 0x210005, stored as bytes 05 00
    // 21.
    const uint64_t item = static_cast<uint64_t>(node.recnos[i]) | (static_cast<uint64_t>(c.dup) << recBits) |
                          (static_cast<uint64_t>(c.trail) << (recBits + cbits));
    for (int b = 0; b < bytes; ++b) page[itemPos + b] = static_cast<uint8_t>(item >> (8 * b));
    itemPos += bytes;
  }
  putLe16(page + 12, static_cast<uint32_t>(keyPos - itemPos));
  putLe32(page + 14, recMask);
  page[18] = countMask;
  page[19] = countMask;
  page[20] = static_cast<uint8_t>(recBits);
  page[21] = static_cast<uint8_t>(cbits);
  page[22] = static_cast<uint8_t>(cbits);
  page[23] = static_cast<uint8_t>(bytes);
  return true;
}

Node decodeNode(const uint8_t* page, uint32_t offset, int keyLength, char fill, const std::string& path) {
  const std::string where = "CDX node at " + std::to_string(offset);
  Node node;
  node.offset = offset;
  node.keyLength = keyLength;
  node.attr = getLe16(page);
  // Only the root and leaf bits may be set.
  if (node.attr > 3) indexio::throwCorrupt(path, where + ": unknown node type");
  const int n = getLe16(page + 2);
  node.left = getLe32(page + 4);
  node.right = getLe32(page + 8);
  // Room for a few more entries, so that an insert in place does not reallocate.
  node.keys.reserve(static_cast<size_t>(n + 4) * keyLength);
  node.recnos.reserve(static_cast<size_t>(n) + 4);
  if (!node.leaf()) {
    if (n > interiorCapacity(keyLength)) indexio::throwCorrupt(path, where + ": too many keys");
    node.children.reserve(n);
    const uint8_t* p = page + 12;
    for (int i = 0; i < n; ++i) {
      node.keys.append(reinterpret_cast<const char*>(p), keyLength);
      node.recnos.push_back(getBe32(p + keyLength));
      node.children.push_back(getBe32(p + keyLength + 4));
      p += keyLength + 8;
    }
    return node;
  }
  const uint32_t recMask = getLe32(page + 14);
  const int dupMask = page[18];
  const int trailMask = page[19];
  const int recBits = page[20];
  const int dupBits = page[21];
  const int trailBits = page[22];
  const int bytes = page[23];
  // These bounds keep every shift within a 64-bit item and the item array inside the leaf before
  // any item is read.
  if (bytes < 2 || bytes > 8 || dupBits < 1 || trailBits < 1 || dupBits + trailBits > 16 || recBits > 56 ||
      recBits + dupBits + trailBits > 8 * bytes || n * bytes > kLeafSpace) {
    indexio::throwCorrupt(path, where + ": bad leaf layout");
  }
  // Duplicate and trailing counts sit in the top bits of each item.
  const int countShift = 8 * bytes - dupBits - trailBits;
  int keyPos = kPage;
  // current holds the previous key, all fill at first: each key keeps its first dup bytes, takes
  // its stored bytes after them and ends in trail fill bytes.
  std::string current(keyLength, fill);
  for (int i = 0; i < n; ++i) {
    uint64_t item = 0;
    for (int b = 0; b < bytes; ++b) item |= static_cast<uint64_t>(page[24 + i * bytes + b]) << (8 * b);
    const uint32_t recno = static_cast<uint32_t>(item) & recMask;
    int dup = static_cast<int>(item >> countShift) & dupMask;
    const int trail = static_cast<int>(item >> (countShift + dupBits)) & trailMask;
    // The first key has no predecessor, so its duplicate count is ignored.
    if (i == 0) dup = 0;
    const int stored = keyLength - dup - trail;
    if (dup > keyLength || trail > keyLength || stored < 0) indexio::throwCorrupt(path, where + ": bad key counts");
    keyPos -= stored;
    // Keeps each key above the item array and every copy from page + keyPos inside the page.
    if (keyPos < 24 + n * bytes) indexio::throwCorrupt(path, where + ": keys overlap");
    std::memcpy(current.data() + dup, page + keyPos, stored);
    std::memset(current.data() + keyLength - trail, fill, trail);
    node.keys += current;
    node.recnos.push_back(recno);
  }
  return node;
}

}  // namespace platform::dbf::cdx
