// The index file as a whole: telling the formats apart, CDX tags, zap, bulk builds, page reuse,
// and the rules that keep changes under the write lock.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "platform/dbf/error.h"
#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"

namespace platform::dbf {
namespace {

using testing::ScratchDir;

// Builds a character-keyed tag definition; every other field stays at its default. NTX files are
// created here with an empty name.
TagDefinition charTag(const char* name, const char* expr, int length) {
  TagDefinition d;
  d.name = name;
  d.keyExpression = expr;
  d.keyType = Value::Type::kCharacter;
  d.keyLength = length;
  return d;
}

// Pads with spaces or truncates to exactly `length` bytes, for example key("N9", 10) gives "N9"
// followed by eight spaces.
std::string key(const std::string& s, int length) {
  std::string k = s;
  k.resize(length, ' ');
  return k;
}

// Returns the genCode of a thrown DbfError, or 0 when `fn` returns normally. Any other exception
// passes through.
int errorCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DbfError& e) {
    return e.genCode();
  }
  return 0;
}

TEST(IndexFile, OpenTellsFormatsApartByContent) {
  ScratchDir dir;
  // The extensions are swapped on purpose: open must decide the format from the bytes, not from
  // the file name.
  IndexFile::createNtx(dir.file("really_ntx.cdx"), charTag("", "A", 5), LockLayout{});
  IndexFile::createCdx(dir.file("really_cdx.ntx"), LockLayout{})->addTag(charTag("A", "A", 5));
  EXPECT_FALSE(IndexFile::open(dir.file("really_ntx.cdx"), true, LockLayout{})->isCdx());
  EXPECT_TRUE(IndexFile::open(dir.file("really_cdx.ntx"), true, LockLayout{})->isCdx());
  // Neither 4096 bytes of 'x' nor a 100-byte run of zeros is a readable header, so both are
  // reported as corruption and not as some other error.
  testing::writeAll(dir.file("noise.ntx"), std::string(4096, 'x'));
  testing::writeAll(dir.file("short.cdx"), std::string(100, '\0'));
  EXPECT_EQ(errorCode([&] { IndexFile::open(dir.file("noise.ntx"), true, LockLayout{}); }), kEgCorruption);
  EXPECT_EQ(errorCode([&] { IndexFile::open(dir.file("short.cdx"), true, LockLayout{}); }), kEgCorruption);
  // A file that does not exist is an open failure, not corruption.
  EXPECT_EQ(errorCode([&] { IndexFile::open(dir.file("missing.cdx"), true, LockLayout{}); }), kEgOpen);
}

TEST(IndexFile, CdxTagsAreAddedFoundAndReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("items.cdx");
  auto f = IndexFile::createCdx(path, LockLayout{});
  TagDefinition byName = charTag("byname", "UPPER(NAME)", 10);
  byName.forExpression = "!DELETED()";
  byName.descending = true;
  IndexTag& b = f->addTag(byName);
  TagDefinition code = charTag("CODE", "CODE", 4);
  code.unique = true;
  IndexTag& a = f->addTag(code);
  IndexTag& c = f->addTag(charTag("ZIP", "ZIP", 5));
  // r % 7 gives only the keys "0".."6", so the unique tag keeps 7 of the 50 inserts.
  for (uint32_t r = 1; r <= 50; ++r) {
    b.insert({key("N" + std::to_string(r), 10), r});
    a.insert({key(std::to_string(r % 7), 4), r});
    c.insert({key(std::to_string(10000 + r), 5), r});
  }
  EXPECT_EQ(a.count(), 7U);  // unique: first record of each key only
  ASSERT_EQ(f->tagCount(), 3U);
  EXPECT_EQ(&f->tag(0), &b);  // creation order
  EXPECT_EQ(f->findTag("code"), &a);
  EXPECT_EQ(f->findTag("nope"), nullptr);

  // A second handle, opened read-write, must already see all three tags and their entries through
  // the file.
  auto again = IndexFile::open(path, false, LockLayout{});
  ASSERT_EQ(again->tagCount(), 3U);
  EXPECT_EQ(again->tag(0).name(), "BYNAME");
  EXPECT_EQ(again->tag(0).forExpression(), "!DELETED()");
  EXPECT_TRUE(again->tag(0).descending());
  EXPECT_TRUE(again->tag(1).unique());
  EXPECT_EQ(again->tag(2).keyExpression(), "ZIP");
  // Names compare as bytes, so "N9" sorts above "N50" because '9' > '5'.
  EXPECT_EQ(again->tag(0).first()->recno, 9U);  // "N9" is the highest name
  // The second handle is closed before the first one changes the file again.
  again.reset();

  // Replacing a tag keeps the object (references stay good) and leaves the other tags alone.
  IndexTag& replaced = f->addTag(charTag("CODE", "LEFT(CODE,2)", 2));
  EXPECT_EQ(&replaced, &a);
  EXPECT_EQ(a.keyLength(), 2);
  EXPECT_EQ(a.count(), 0U);
  EXPECT_EQ(b.count(), 50U);
  EXPECT_EQ(c.count(), 50U);
  // The independent reader confirms that the other tags' trees are still intact on disk after the
  // replacement.
  EXPECT_EQ(testing::perlEntries(path, "C", "ZIP").size(), 50U);
  EXPECT_EQ(testing::perlEntries(path, "C", "BYNAME").size(), 50U);
}

TEST(IndexFile, ClearEmptiesEveryTagAndTheFileStaysValid) {
  for (bool cdx : {false, true}) {
    ScratchDir dir;
    const std::string path = dir.file(cdx ? "z.cdx" : "z.ntx");
    std::unique_ptr<IndexFile> f;
    if (cdx) {
      f = IndexFile::createCdx(path, LockLayout{});
      f->addTag(charTag("A", "A", 6));
      f->addTag(charTag("B", "B", 6));
    } else {
      f = IndexFile::createNtx(path, charTag("", "A", 6), LockLayout{});
    }
    // One write lock spans all 10000 inserts and the clear. Without it, each insert takes and
    // drops its own lock, as the lock test below shows.
    f->lockWrite();
    for (uint32_t r = 1; r <= 5000; ++r) {
      // 9973 is prime and 31 is coprime to it, so r = 1..5000 give 5000 distinct, scattered keys.
      // For example, r = 1 gives "31" and r = 322 gives "1".
      for (size_t t = 0; t < f->tagCount(); ++t) f->tag(t).insert({key(std::to_string(r * 31 % 9973), 6), r});
    }
    f->clear();
    f->unlock();
    for (size_t t = 0; t < f->tagCount(); ++t) {
      EXPECT_EQ(f->tag(t).count(), 0U);
      EXPECT_FALSE(f->tag(t).first());
      // After the clear the tag takes new entries again, without a lock held.
      f->tag(t).insert({key("X", 6), 1});
      EXPECT_EQ(f->tag(t).first()->recno, 1U);
    }
    if (cdx) {
      EXPECT_EQ(testing::strictCdxEntries(path, testing::cdxTagHeader(path, "B"), ' ').size(), 1U);
    } else {
      EXPECT_EQ(testing::strictNtxEntries(path).size(), 1U);
      // Header plus one empty root page, at 1024 bytes each.
      EXPECT_EQ(testing::readAll(path).size(), 2048U);  // zap gives the space back
    }
  }
}

TEST(IndexFile, BuildSortsDedupesAndReusesPages) {
  for (bool cdx : {false, true}) {
    ScratchDir dir;
    const std::string path = dir.file(cdx ? "b.cdx" : "b.ntx");
    TagDefinition def = charTag("U", "U", 8);
    // With unique set, build keeps only the lowest record number of each key.
    def.unique = true;
    std::unique_ptr<IndexFile> f;
    if (cdx) {
      f = IndexFile::createCdx(path, LockLayout{});
      f->addTag(def);
    } else {
      f = IndexFile::createNtx(path, def, LockLayout{});
    }
    IndexTag& t = f->tag(0);
    std::vector<KeyEntry> entries;
    std::mt19937 rng(4);
    // 30000 draws from 20000 values give many duplicate keys. The fixed seed keeps the data the
    // same on every run.
    for (uint32_t r = 1; r <= 30000; ++r) entries.push_back({key(std::to_string(rng() % 20000), 8), r});
    std::vector<KeyEntry> copy = entries;  // not sorted: build sorts
    f->build(t, copy);
    // Reference model: std::map orders keys bytewise, as the ascending tag does, and keeps the
    // smallest recno per key.
    std::map<std::string, uint32_t> firstOfKey;
    for (const auto& e : entries) {
      auto [it, fresh] = firstOfKey.emplace(e.key, e.recno);
      if (!fresh) it->second = std::min(it->second, e.recno);
    }
    std::vector<KeyEntry> got;
    for (auto e = t.first(); e; e = t.next(*e)) got.push_back(*e);
    ASSERT_EQ(got.size(), firstOfKey.size());
    size_t i = 0;
    for (const auto& [k, r] : firstOfKey) {
      EXPECT_EQ(got[i].key, k);
      EXPECT_EQ(got[i].recno, r);
      ++i;
    }
    const size_t sizeAfterFirst = testing::readAll(path).size();
    copy = entries;
    f->build(t, copy);  // a rebuild takes the old pages back
    // The rebuild may grow the file by at most one 4096-byte margin, not by a second full tree.
    EXPECT_LE(testing::readAll(path).size(), sizeAfterFirst + 4096);
    // Emptying the tree and filling it again, twice: the second round lives in the pages the
    // first one freed.
    size_t grown = 0;
    // Round 0 records the size after one empty-and-refill cycle. Round 1 must fit in pages that
    // round 0 freed, so the size must not change.
    for (int round = 0; round < 2; ++round) {
      f->lockWrite();
      // remove returns true only when that exact key and record was found.
      for (const auto& g : got) ASSERT_TRUE(t.remove(g));
      EXPECT_EQ(t.count(), 0U);
      for (const auto& g : got) t.insert(g);
      f->unlock();
      if (round == 0) grown = testing::readAll(path).size();
    }
    EXPECT_EQ(testing::readAll(path).size(), grown);
    EXPECT_EQ(t.count(), got.size());
  }
}

TEST(IndexFile, ChangesNeedTheWriteLockAndTheRightShape) {
  ScratchDir dir;
  const std::string ntxPath = dir.file("r.ntx");
  auto ntx = IndexFile::createNtx(ntxPath, charTag("", "A", 4), LockLayout{});
  IndexTag& t = ntx->tag(0);
  t.insert({"AAAA", 1});  // no lock held: the call takes one for itself
  EXPECT_EQ(t.count(), 1U);
  ntx->lockRead();
  // A read lock is not upgraded. Changing the tag while holding it fails with kEgUnlocked.
  EXPECT_EQ(errorCode([&] { t.insert({"BBBB", 2}); }), kEgUnlocked);
  ntx->unlock();
  // An 8-byte key for a 4-byte tag is rejected, not cut down.
  EXPECT_EQ(errorCode([&] { t.insert({"TOO LONG", 2}); }), kEgDataWidth);
  // An NTX file holds exactly one tag, so adding another is unsupported.
  EXPECT_EQ(errorCode([&] { ntx->addTag(charTag("X", "X", 4)); }), kEgUnsupported);
  EXPECT_EQ(errorCode([&] { t.setKeyType(Value::Type::kLogical); }), kEgDataType);

  // `true` opens read-only, while the writable handle is still open.
  auto readOnly = IndexFile::open(ntxPath, true, LockLayout{});
  EXPECT_TRUE(readOnly->readOnly());
  EXPECT_EQ(errorCode([&] { readOnly->tag(0).insert({"CCCC", 3}); }), kEgReadOnly);
  EXPECT_EQ(errorCode([&] { readOnly->lockWrite(); }), kEgReadOnly);
  EXPECT_EQ(readOnly->tag(0).count(), 1U);

  auto cdx = IndexFile::createCdx(dir.file("r.cdx"), LockLayout{});
  IndexTag& c = cdx->addTag(charTag("NAME", "NAME", 10));
  EXPECT_EQ(errorCode([&] { c.setKeyType(Value::Type::kNumeric); }), kEgDataType);  // numbers need 8 bytes
  EXPECT_EQ(errorCode([&] { c.encode(Value::numeric(1)); }), kEgDataType);
  // A 12-character tag name is an argument error, while a 241-byte key is over a size limit.
  EXPECT_EQ(errorCode([&] { cdx->addTag(charTag("WAY_TOO_LONG", "X", 4)); }), kEgArg);
  EXPECT_EQ(errorCode([&] { cdx->addTag(charTag("WIDE", "X", 241)); }), kEgLimit);
}

}  // namespace
}  // namespace platform::dbf
