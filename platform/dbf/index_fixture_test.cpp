// Index files laid out by hand the way other xBase programs write them, read and changed by us:
// an NTX whose offset tables are permuted and whose equal keys are in arrival order, and a CDX with
// another leaf bit layout than ours, interior nodes, and a numeric tag compressed with zero bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"

namespace platform::dbf {
namespace {

using testing::ScratchDir;

// Little-endian: low byte first, and bits above 16 are dropped. put32 writes two such halves.
void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Big-endian, the byte order used here for CDX interior pointers and the CDX header's version.
void putBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// `left` is the offset of the child page under this key; 0 at leaf level.
struct Item {
  std::string key;
  uint32_t recno;
  uint32_t left;
};

// An NTX page whose items sit in the slots given by `slots` (Clipper reuses slots in any order).
std::string ntxPage(const std::vector<Item>& items, uint32_t rightmost, int keySize, int maxItems,
                    const std::vector<int>& slots) {
  std::string p(1024, '\0');
  // Each item is a 4-byte child offset, a 4-byte record number, then the key. After the count word
  // come maxItems + 1 offset words, so with keySize 4 and maxItems 4: itemSize 12, base 12.
  const int itemSize = keySize + 8;
  const int base = 2 + 2 * (maxItems + 1);
  put16(p, 0, static_cast<uint32_t>(items.size()));
  // Every one of the maxItems + 1 offsets is written, used or not, so `slots` must be a
  // permutation of 0..maxItems.
  for (int i = 0; i <= maxItems; ++i) put16(p, 2 + 2 * i, static_cast<uint32_t>(base + slots[i] * itemSize));
  // The loop runs one past the items: the extra slot carries only the rightmost child offset and
  // no key.
  for (size_t i = 0; i <= items.size(); ++i) {
    const size_t at = base + slots[i] * itemSize;
    if (i < items.size()) {
      put32(p, at, items[i].left);
      put32(p, at + 4, items[i].recno);
      std::memcpy(&p[at + 8], items[i].key.data(), keySize);
    } else {
      put32(p, at, rightmost);
    }
  }
  return p;
}

std::vector<std::pair<std::string, uint32_t>> listOf(IndexTag& t) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (auto e = t.first(); e; e = t.next(*e)) out.emplace_back(e->key, e->recno);
  return out;
}

TEST(IndexFixture, ClipperStyleNtx) {
  ScratchDir dir;
  const std::string path = dir.file("PARTS.NTX");
  const int keySize = 4, maxItems = 4;
  std::string header(1024, '\0');
  put16(header, 0, 6);
  put16(header, 2, 17);
  put32(header, 4, 1024);
  put32(header, 8, 0);
  put16(header, 12, keySize + 8);
  put16(header, 14, keySize);
  put16(header, 16, 0);
  put16(header, 18, maxItems);
  put16(header, 20, maxItems / 2);
  std::memcpy(&header[22], "PARTNO", 6);
  // Pages are header 0, root 1024, left leaf 2048 and right leaf 3072. The root's one key, MMMM,
  // sits between the two leaves.
  const std::string root = ntxPage({{"MMMM", 20, 2048}}, 3072, keySize, maxItems, {2, 0, 1, 3, 4});
  // Equal BBBB keys are in arrival order 9, 3, 5, not record order. A reader must follow the page
  // order, not sort by record number.
  const std::string left =
      ntxPage({{"BBBB", 9, 0}, {"BBBB", 3, 0}, {"BBBB", 5, 0}, {"CCCC", 1, 0}}, 0, keySize, maxItems, {4, 2, 0, 3, 1});
  const std::string right = ntxPage({{"XXXX", 7, 0}, {"ZZZZ", 2, 0}}, 0, keySize, maxItems, {1, 0, 4, 2, 3});
  testing::writeAll(path, header + root + left + right);

  // The fixture is a valid NTX for an independent reader too.
  const auto perl = testing::perlEntries(path, "C");
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"BBBB", 9},  {"BBBB", 3}, {"BBBB", 5}, {"CCCC", 1},
                                                                  {"MMMM", 20}, {"XXXX", 7}, {"ZZZZ", 2}};
  ASSERT_EQ(perl, expected);

  auto f = IndexFile::open(path, false, LockLayout{});
  ASSERT_FALSE(f->isCdx());
  IndexTag& t = f->tag(0);
  // The tag name comes from the file name without its extension.
  EXPECT_EQ(t.name(), "PARTS");
  EXPECT_EQ(t.keyExpression(), "PARTNO");
  EXPECT_EQ(t.keyLength(), 4);
  EXPECT_EQ(listOf(t), expected);
  EXPECT_EQ(t.count(), 7U);
  // Seek finds the first key >= the padded argument: "C" hits CCCC/1, and "N" passes MMMM and
  // lands on XXXX/7.
  EXPECT_EQ(t.seek("C")->recno, 1U);
  EXPECT_EQ(t.seek("N")->recno, 7U);
  EXPECT_EQ(t.seek("ZZZZZ")->recno, 2U);  // cut to the key length
  // A key above every entry finds nothing.
  EXPECT_FALSE(t.seek("\xFF"));
  // Steps from entries inside a run of equal keys that is not in record order.
  EXPECT_EQ(t.next({"BBBB", 3})->recno, 5U);
  EXPECT_EQ(t.prev({"BBBB", 5})->recno, 3U);
  // From the first entry of the right leaf, prev climbs to the branch entry MMMM/20.
  EXPECT_EQ(t.prev({"XXXX", 7})->recno, 20U);

  f->lockWrite();
  EXPECT_TRUE(t.remove({"BBBB", 3}));
  EXPECT_TRUE(t.remove({"MMMM", 20}));  // an entry of a branch page
  t.insert({"AAAA", 4});
  f->unlock();
  const std::vector<std::pair<std::string, uint32_t>> after = {{"AAAA", 4}, {"BBBB", 9}, {"BBBB", 5},
                                                               {"CCCC", 1}, {"XXXX", 7}, {"ZZZZ", 2}};
  EXPECT_EQ(listOf(t), after);
  EXPECT_EQ(testing::perlEntries(path, "C"), after);
  EXPECT_NO_THROW(testing::strictNtxEntries(path));
  // Our change counted the header's version up, so that other programs drop their caches.
  EXPECT_NE(testing::le16(testing::readAll(path), 2), 17U);
}

// A compact leaf packed the way FoxPro does, with the bit widths given.
std::string cdxLeaf(uint16_t attr, uint32_t left, uint32_t right, int keyLen, char fill,
                    const std::vector<std::pair<std::string, uint32_t>>& entries, int bytes, int dupBits) {
  std::string p(512, '\0');
  // With bytes 4 and dupBits 3 there are 32 - 6 = 26 record bits. Shifting 1U by 32 is undefined,
  // hence the separate full mask.
  const int recBits = 8 * bytes - 2 * dupBits;
  put16(p, 0, attr);
  put16(p, 2, static_cast<uint32_t>(entries.size()));
  put32(p, 4, left);
  put32(p, 8, right);
  put32(p, 14, recBits >= 32 ? 0xFFFFFFFFU : (1U << recBits) - 1);
  p[18] = p[19] = static_cast<char>((1 << dupBits) - 1);
  p[20] = static_cast<char>(recBits);
  p[21] = p[22] = static_cast<char>(dupBits);
  p[23] = static_cast<char>(bytes);
  // Keys are packed downward from the page's end, each one stored without its shared prefix (dup)
  // and its trailing fill (trail).
  size_t keyPos = 512;
  std::string prev;
  int prevTrail = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& k = entries[i].first;
    int trail = 0;
    while (trail < keyLen && k[keyLen - 1 - trail] == fill) ++trail;
    int dup = 0;
    if (i > 0) {
      while (dup < keyLen - std::max(trail, prevTrail) && k[dup] == prev[dup]) ++dup;
    }
    const int stored = keyLen - dup - trail;
    keyPos -= stored;
    std::memcpy(&p[keyPos], k.data() + dup, stored);
    // The item holds recno in the low bits, then dup, then trail, written little-endian at 24 + i
    // * bytes.
    const uint64_t item = entries[i].second | (static_cast<uint64_t>(dup) << recBits) |
                          (static_cast<uint64_t>(trail) << (recBits + dupBits));
    for (int b = 0; b < bytes; ++b) p[24 + i * bytes + b] = static_cast<char>(item >> (8 * b));
    prev = k;
    prevTrail = trail;
  }
  // Free space is the gap between the end of the item array and the lowest stored key.
  put16(p, 12, static_cast<uint32_t>(keyPos - (24 + entries.size() * bytes)));
  return p;
}

// Root offset at 0, version big-endian at 8 (41 here), key length at 12. The key expression starts
// at 512, and the FOR expression follows after the key expression's terminating NUL.
std::string cdxHeader(uint32_t root, int keyLen, uint8_t options, const std::string& key, const std::string& forExpr) {
  std::string h(1024, '\0');
  put32(h, 0, root);
  put32(h, 4, 0);
  putBe32(h, 8, 41);
  put16(h, 12, static_cast<uint32_t>(keyLen));
  h[14] = static_cast<char>(options);
  h[15] = 1;
  put16(h, 504, static_cast<uint32_t>(key.size() + 1));
  put16(h, 506, static_cast<uint32_t>(forExpr.size() + 1));
  put16(h, 510, static_cast<uint32_t>(key.size() + 1));
  std::memcpy(&h[512], key.data(), key.size());
  std::memcpy(&h[512 + key.size() + 1], forExpr.data(), forExpr.size());
  return h;
}

// Big-endian IEEE bits. Negatives are fully inverted and positives get the sign bit set, so byte
// order follows numeric order: -2.5 (0xC004…) becomes 0x3FFB…, which sorts before 0.0, written as
// 0x80 00….
std::string sortableDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(bits >> (56 - 8 * i));
  if (bits >> 63) {
    for (auto& c : s) c = static_cast<char>(~c);
  } else {
    s[0] = static_cast<char>(s[0] | 0x80);
  }
  return s;
}

TEST(IndexFixture, FoxProStyleCdx) {
  ScratchDir dir;
  const std::string path = dir.file("stock.cdx");
  const uint32_t none = 0xFFFFFFFFU;
  // Layout: file header 0, directory 1024, CODE header 1536, CODE root 2560 with leaves 3072 and
  // 3584, QTY header 4096, QTY root leaf 5120.
  std::string file = cdxHeader(1024, 10, 0xE0, "", "");
  // The directory leaf maps each tag name, padded to 10, to the offset of that tag's header.
  file += cdxLeaf(3, none, none, 10, ' ', {{"CODE      ", 1536}, {"QTY       ", 4096}}, 4, 4);
  file += cdxHeader(2560, 6, 0x60 | 0x08, "CODE", "QTY>0");
  // An interior node: each entry is a 6-byte key, a big-endian recno and a big-endian child
  // offset. Each key is the last key of its child: ABD ends leaf 3072, BA ends 3584.
  std::string root(512, '\0');
  put16(root, 0, 1);
  put16(root, 2, 2);
  put32(root, 4, none);
  put32(root, 8, none);
  std::memcpy(&root[12], "ABD   ", 6);
  putBe32(root, 18, 8);
  putBe32(root, 22, 3072);
  std::memcpy(&root[26], "BA    ", 6);
  putBe32(root, 32, 4);
  putBe32(root, 36, 3584);
  file += root;
  file += cdxLeaf(2, none, 3584, 6, ' ', {{"AB    ", 5}, {"ABC   ", 2}, {"ABD   ", 8}}, 4, 3);
  file += cdxLeaf(2, 3072, none, 6, ' ', {{"B     ", 1}, {"BA    ", 4}}, 4, 3);
  file += cdxHeader(5120, 8, 0x60, "QTY", "");
  std::vector<std::pair<std::string, uint32_t>> qty = {
      {sortableDouble(-2.5), 3}, {sortableDouble(0), 1}, {sortableDouble(1), 2}, {sortableDouble(100), 4}};
  // Numeric keys are trailed with zero bytes, not spaces. With 3-byte items and 4 dup bits, 16
  // bits remain for the record number.
  file += cdxLeaf(3, none, none, 8, '\0', qty, 3, 4);
  testing::writeAll(path, file);

  const std::vector<std::pair<std::string, uint32_t>> code = {
      {"AB    ", 5}, {"ABC   ", 2}, {"ABD   ", 8}, {"B     ", 1}, {"BA    ", 4}};
  auto perl = testing::perlEntries(path, "C", "CODE");
  ASSERT_EQ(perl.size(), code.size());

  auto f = IndexFile::open(path, false, LockLayout{});
  ASSERT_TRUE(f->isCdx());
  ASSERT_EQ(f->tagCount(), 2U);
  IndexTag& c = f->tag(0);
  EXPECT_EQ(c.name(), "CODE");
  EXPECT_EQ(c.keyExpression(), "CODE");
  EXPECT_EQ(c.forExpression(), "QTY>0");
  EXPECT_EQ(c.keyLength(), 6);
  EXPECT_EQ(listOf(c), code);
  EXPECT_EQ(c.seek("AB")->recno, 5U);
  EXPECT_EQ(c.seek("ABC")->recno, 2U);
  // "AC" has no exact match, so the seek moves on to the next key, "B     "/1, in the second leaf.
  EXPECT_EQ(c.seek("AC")->recno, 1U);
  EXPECT_EQ(c.next({"ABD   ", 8})->recno, 1U);  // across the leaf link
  // prev follows the left link back into the first leaf.
  EXPECT_EQ(c.prev({"B     ", 1})->recno, 8U);
  IndexTag* q = f->findTag("qty");
  ASSERT_NE(q, nullptr);
  // Only after the type is set to numeric does encode produce the 8-byte sortable form the fixture
  // holds.
  q->setKeyType(Value::Type::kNumeric);
  EXPECT_EQ(listOf(*q), qty);
  EXPECT_EQ(q->encode(Value::numeric(1.0)), sortableDouble(1));

  f->lockWrite();
  EXPECT_TRUE(c.remove({"ABD   ", 8}));  // the last key of a leaf: the root's key follows
  c.insert({"AA    ", 9});
  q->insert({q->encode(Value::numeric(-7)), 6});
  f->unlock();
  const std::vector<std::pair<std::string, uint32_t>> after = {
      {"AA    ", 9}, {"AB    ", 5}, {"ABC   ", 2}, {"B     ", 1}, {"BA    ", 4}};
  EXPECT_EQ(listOf(c), after);
  // 1536 is the CODE tag header. The strict reader checks the rewritten leaves and the root key
  // together.
  auto onDisk = testing::strictCdxEntries(path, 1536, ' ');
  ASSERT_EQ(onDisk.size(), after.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(onDisk[i].key, after[i].first);
  // -7 sorts below -2.5, so record 6 is now first.
  EXPECT_EQ(q->first()->recno, 6U);
  // The independent reader decodes the new numeric key back to "-7".
  EXPECT_EQ(testing::perlEntries(path, "N", "QTY").front().first, "-7");
  // The file header's version counter moved on (big-endian at offset 8).
  EXPECT_NE(testing::be32(testing::readAll(path), 8), 41U);
}

}  // namespace
}  // namespace platform::dbf
