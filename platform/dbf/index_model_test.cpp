// Random inserts and removes against an ordered model, then every way of reading the tree (both
// directions, seeks, steps from arbitrary entries, a strict walk of the file bytes, a reopen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"

namespace platform::dbf {
namespace {

using testing::ScratchDir;

struct ModelCase {
  const char* name;
  bool cdx;
  int keyLength;
  bool descending;
  bool unique;
  int distinctKeys;  // few: long runs of equal keys
  int operations;
  // Held for this handle alone: changed pages wait in memory, and with more pages than the cache
  // may hold, changed ones are written as they are given up.
  bool exclusive = false;
};

std::string randomKey(std::mt19937& rng, int length, int distinct) {
  // Keys share prefixes and end in blanks, so that CDX compression has work to do.
  const int k = static_cast<int>(rng() % distinct);
  std::string s = "K" + std::to_string(k * 7919 % 100003);
  s.resize(std::min<size_t>(s.size(), length), ' ');
  s.resize(length, ' ');
  return s;
}

class IndexModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(IndexModel, MatchesOrderedModel) {
  const ModelCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file(c.cdx ? "model.cdx" : "model.ntx");
  TagDefinition def;
  def.name = "ITEMS";
  def.keyExpression = "ITEMNO";
  def.keyType = Value::Type::kCharacter;
  def.keyLength = c.keyLength;
  def.unique = c.unique;
  def.descending = c.descending;
  LockLayout layout;
  std::unique_ptr<IndexFile> file;
  if (c.cdx) {
    file = IndexFile::createCdx(path, layout);
    file->addTag(def);
  } else {
    file = IndexFile::createNtx(path, def, layout);
  }
  IndexTag& tag = file->tag(0);
  if (c.exclusive) file->setExclusive();

  // Logical order of the tag: NTX keeps equal keys by record even when descending; a descending CDX
  // tag is its ascending tree read backwards.
  auto logicalLess = [&](const KeyEntry& a, const KeyEntry& b) {
    const int k = a.key.compare(b.key);
    if (k != 0) return c.descending ? k > 0 : k < 0;
    return (c.descending && c.cdx) ? a.recno > b.recno : a.recno < b.recno;
  };
  std::set<KeyEntry, std::function<bool(const KeyEntry&, const KeyEntry&)>> model(logicalLess);
  std::set<std::string> keysPresent;

  std::mt19937 rng(20261214);
  std::vector<KeyEntry> present;  // for picking removals
  file->lockWrite();
  for (int op = 0; op < c.operations; ++op) {
    if (present.empty() || rng() % 10 < 7) {
      KeyEntry e{randomKey(rng, c.keyLength, c.distinctKeys), 1 + static_cast<uint32_t>(rng() % 3000000)};
      if (model.count(e)) continue;
      tag.insert(e);
      if (c.unique && keysPresent.count(e.key)) continue;
      model.insert(e);
      keysPresent.insert(e.key);
      present.push_back(e);
    } else {
      const size_t at = rng() % present.size();
      const KeyEntry e = present[at];
      present[at] = present.back();
      present.pop_back();
      ASSERT_TRUE(tag.remove(e)) << "op " << op;
      model.erase(e);
      if (c.unique) keysPresent.erase(e.key);
      ASSERT_FALSE(tag.remove(e)) << "removed twice, op " << op;
    }
  }
  file->unlock();
  const std::vector<KeyEntry> expected(model.begin(), model.end());

  auto checkAll = [&](IndexFile& f, IndexTag& t) {
    // The walks hold a read lock, as a scan does; the single steps below take their own.
    f.lockRead();
    std::vector<KeyEntry> forward;
    for (auto e = t.first(); e; e = t.next(*e)) forward.push_back(*e);
    ASSERT_EQ(forward.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(forward[i].key, expected[i].key) << i;
      ASSERT_EQ(forward[i].recno, expected[i].recno) << i;
    }
    std::vector<KeyEntry> backward;
    for (auto e = t.last(); e; e = t.prev(*e)) backward.push_back(*e);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(backward[i].recno, expected[i].recno) << i;
    f.unlock();
    EXPECT_EQ(t.count(), expected.size());

    std::mt19937 r2(7);
    for (int i = 0; i < 300 && !expected.empty(); ++i) {
      // Steps from an entry that is not the one returned last take the searching path.
      const size_t at = r2() % expected.size();
      auto n = t.next(expected[at]);
      if (at + 1 < expected.size()) {
        ASSERT_TRUE(n);
        EXPECT_EQ(n->recno, expected[at + 1].recno);
      } else {
        EXPECT_FALSE(n);
      }
      auto p = t.prev(expected[at]);
      if (at > 0) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->recno, expected[at - 1].recno);
      } else {
        EXPECT_FALSE(p);
      }
      // Seek a prefix of a random key: the first entry, in logical order, not below it.
      std::string prefix = randomKey(r2, c.keyLength, c.distinctKeys).substr(0, 1 + r2() % 4);
      auto s = t.seek(prefix);
      auto want = std::find_if(expected.begin(), expected.end(), [&](const KeyEntry& e) {
        const int k = e.key.compare(0, prefix.size(), prefix);
        return c.descending ? k <= 0 : k >= 0;
      });
      if (want == expected.end()) {
        EXPECT_FALSE(s) << prefix;
      } else {
        ASSERT_TRUE(s) << prefix;
        EXPECT_EQ(s->recno, want->recno) << prefix;
      }
    }
  };
  checkAll(*file, tag);

  // The file itself: a strict walk of its bytes gives the same entries in the tree's order.
  file->flush();
  std::vector<KeyEntry> physical = expected;
  if (c.cdx && c.descending) std::reverse(physical.begin(), physical.end());
  std::vector<KeyEntry> onDisk;
  if (c.cdx)
    onDisk = testing::strictCdxEntries(path, testing::cdxTagHeader(path, "ITEMS"), ' ');
  else
    onDisk = testing::strictNtxEntries(path);
  ASSERT_EQ(onDisk.size(), physical.size());
  for (size_t i = 0; i < physical.size(); ++i) {
    ASSERT_EQ(onDisk[i].key, physical[i].key) << i;
    ASSERT_EQ(onDisk[i].recno, physical[i].recno) << i;
  }

  file.reset();
  auto reopened = IndexFile::open(path, true, layout);
  EXPECT_EQ(reopened->isCdx(), c.cdx);
  EXPECT_EQ(reopened->tag(0).descending(), c.descending);
  EXPECT_EQ(reopened->tag(0).unique(), c.unique);
  checkAll(*reopened, reopened->tag(0));
}

INSTANTIATE_TEST_SUITE_P(Trees, IndexModel,
                         ::testing::Values(ModelCase{"ntx_many_keys", false, 12, false, false, 40000, 100000},
                                           ModelCase{"ntx_long_duplicate_runs", false, 10, false, false, 30, 30000},
                                           ModelCase{"ntx_descending", false, 8, true, false, 5000, 30000},
                                           ModelCase{"ntx_unique", false, 8, false, true, 3000, 20000},
                                           ModelCase{"ntx_wide_keys", false, 200, false, false, 2000, 8000},
                                           ModelCase{"cdx_many_keys", true, 12, false, false, 40000, 100000},
                                           ModelCase{"cdx_long_duplicate_runs", true, 10, false, false, 30, 30000},
                                           ModelCase{"cdx_descending", true, 8, true, false, 5000, 30000},
                                           ModelCase{"cdx_unique", true, 8, false, true, 3000, 20000},
                                           ModelCase{"cdx_wide_keys", true, 240, false, false, 2000, 8000},
                                           // Pages of two entries: more of them than the cache holds.
                                           ModelCase{"ntx_exclusive_past_the_cache", false, 250, false, false, 100000,
                                                     50000, true}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// Key sequences that split and merge pages at their ends and in the middle, at every level of a
// tree four levels deep: inserted, then half removed, then the rest, then inserted again into the
// pages freed. After each step the file's bytes hold exactly the entries expected, every page in
// bounds and every leaf at one depth; removed pages go to the free list and are used again.
struct SequenceCase {
  const char* name;
  std::vector<uint32_t> (*order)(uint32_t n);  // the order in which keys 0..n-1 arrive
  bool equalKeys;                              // all keys equal: the record numbers order them
  bool exclusive;
};

std::vector<uint32_t> ascending(uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}
std::vector<uint32_t> descending(uint32_t n) {
  std::vector<uint32_t> v = ascending(n);
  std::reverse(v.begin(), v.end());
  return v;
}
// From both ends towards the middle: every insert lands at one edge of the tree or the other.
std::vector<uint32_t> ends(uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t lo = 0, hi = n; lo < hi;) {
    v.push_back(lo++);
    if (lo < hi) v.push_back(--hi);
  }
  return v;
}
// From the middle outwards: every insert lands where the last splits happened.
std::vector<uint32_t> middleOut(uint32_t n) {
  std::vector<uint32_t> v = ends(n);
  std::reverse(v.begin(), v.end());
  return v;
}

class IndexSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(IndexSequence, SplitsAndMergesKeepTheFileWhole) {
  const SequenceCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("seq.ntx");
  TagDefinition def;
  def.name = "SEQ";
  def.keyExpression = "CODE";
  def.keyType = Value::Type::kCharacter;
  def.keyLength = 60;  // twelve entries a page
  LockLayout layout;
  auto file = IndexFile::createNtx(path, def, layout);
  if (c.exclusive) file->setExclusive();
  IndexTag& tag = file->tag(0);
  constexpr uint32_t kKeys = 3000;
  auto entryOf = [&](uint32_t k) {
    char key[16];
    std::snprintf(key, sizeof key, "%08u", c.equalKeys ? 0U : k);
    std::string s(key);
    s.resize(60, ' ');
    return KeyEntry{s, 1 + k};
  };
  std::set<uint32_t> present;
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    file->flush();
    const std::vector<KeyEntry> onDisk = testing::strictNtxEntries(path);
    ASSERT_EQ(onDisk.size(), present.size());
    size_t i = 0;
    for (uint32_t k : present) {
      const KeyEntry e = entryOf(k);
      ASSERT_EQ(onDisk[i].key, e.key) << i;
      ASSERT_EQ(onDisk[i].recno, e.recno) << i;
      ++i;
    }
  };
  auto depth = [&] {
    const std::string f = testing::readAll(path);
    int d = 1;
    for (uint32_t page = testing::le32(f, 4);; ++d) {
      const uint32_t left = testing::le32(f, page + testing::le16(f, page + 2));
      if (left == 0) return d;
      page = left;
    }
  };

  file->lockWrite();
  for (uint32_t k : c.order(kKeys)) {
    tag.insert(entryOf(k));
    present.insert(k);
  }
  file->unlock();
  check("inserted");
  EXPECT_GE(depth(), 4);
  const uint64_t fullSize = testing::readAll(path).size();

  // Every other key in arrival order, then the rest in reverse arrival order.
  const std::vector<uint32_t> order = c.order(kKeys);
  file->lockWrite();
  for (size_t i = 0; i < order.size(); i += 2) {
    ASSERT_TRUE(tag.remove(entryOf(order[i])));
    present.erase(order[i]);
  }
  file->unlock();
  check("half removed");
  file->lockWrite();
  for (size_t i = order.size(); i-- > 0;) {
    if (i % 2 == 0) continue;
    ASSERT_TRUE(tag.remove(entryOf(order[i])));
    present.erase(order[i]);
  }
  file->unlock();
  check("all removed");
  EXPECT_EQ(depth(), 1);

  file->lockWrite();
  for (uint32_t k : c.order(kKeys)) {
    tag.insert(entryOf(k));
    present.insert(k);
  }
  file->unlock();
  check("inserted again");
  EXPECT_EQ(testing::readAll(path).size(), fullSize) << "freed pages are used again";
}

INSTANTIATE_TEST_SUITE_P(Sequences, IndexSequence,
                         ::testing::Values(SequenceCase{"ascending", ascending, false, false},
                                           SequenceCase{"descending", descending, false, false},
                                           SequenceCase{"ends", ends, false, false},
                                           SequenceCase{"middle_out", middleOut, false, false},
                                           SequenceCase{"equal_keys", ascending, true, false},
                                           SequenceCase{"ends_exclusive", ends, false, true},
                                           SequenceCase{"middle_out_exclusive", middleOut, false, true}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace platform::dbf
