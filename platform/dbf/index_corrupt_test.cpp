// Damaged index files: pointers outside the file, loops, impossible counts and lengths end in a
// DbfError (corruption), never in a crash, a hang or a write; random damage ends in a DbfError or
// in an index that still reads.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/dbf/error.h"
#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"

namespace platform::dbf {
namespace {

using testing::ScratchDir;

// A three-level NTX (8-byte keys) and a CDX with two tags of two levels and more.
std::string makeIndex(const std::string& path, bool cdx) {
  // Builds one 8-byte character tag definition; a CDX gets it twice, as CODE and OTHER, so the
  // damage helpers below can rely on CODE being the tag found first.
  TagDefinition def;
  def.name = "CODE";
  def.keyExpression = "CODE";
  def.keyType = Value::Type::kCharacter;
  def.keyLength = 8;
  std::unique_ptr<IndexFile> f;
  if (cdx) {
    f = IndexFile::createCdx(path, LockLayout{});
    f->addTag(def);
    def.name = "OTHER";
    f->addTag(def);
  } else {
    f = IndexFile::createNtx(path, def, LockLayout{});
  }
  // A fixed seed gives the same file on every run, so the offsets the damage functions compute
  // land on the same structures. Keys are "K" plus a number below 100000, so some keys repeat
  // across the 3000 records.
  std::mt19937 rng(5);
  // One write lock covers all inserts; the unlock below ends the change and, in shared use, writes
  // the change counter with the mark cleared, so the returned bytes form an index that reads
  // cleanly.
  f->lockWrite();
  for (uint32_t r = 1; r <= 3000; ++r) {
    for (size_t t = 0; t < f->tagCount(); ++t) {
      f->tag(t).insert({f->tag(t).encode(Value::character("K" + std::to_string(rng() % 100000))), r});
    }
  }
  f->unlock();
  return testing::readAll(path);
}

// corruption is set by any kEgCorruption error; other keeps the first message of any other
// DbfError, and is overwritten when a failed change altered the file.
struct Outcome {
  bool corruption = false;
  std::string other;  // any other failure
};

// Opens the file and uses every tag every way; insert and remove must leave a damaged file as it was.
Outcome exercise(const std::string& path, size_t walkLimit = 200000) {
  Outcome out;
  // For calls that may write, the whole file is read before the call and compared after it. The
  // comparison runs only when the call threw, and only DbfError is caught, so any other exception
  // escapes and fails the test.
  auto attempt = [&](const std::function<void()>& fn, bool writes) {
    const std::string before = writes ? testing::readAll(path) : std::string();
    try {
      fn();
    } catch (const DbfError& e) {
      if (e.genCode() == kEgCorruption)
        out.corruption = true;
      else if (out.other.empty())
        out.other = e.what();
      if (writes && testing::readAll(path) != before) out.other = "a failed change wrote to the file";
    }
  };
  std::unique_ptr<IndexFile> f;
  // Opened read-write so that the insert and remove attempts reach the write path. When open
  // throws, f stays null and the file's only outcome is that error.
  attempt([&] { f = IndexFile::open(path, false, LockLayout{}); }, false);
  if (!f) return out;
  for (size_t t = 0; t < f->tagCount(); ++t) {
    IndexTag& tag = f->tag(t);
    attempt([&] { tag.count(); }, false);
    // Walks hold one read lock, as a reader scanning the order does.
    auto locked = [&](const std::function<void()>& fn) {
      f->lockRead();
      try {
        fn();
      } catch (...) {
        f->unlock();
        throw;
      }
      f->unlock();
    };
    attempt(
        [&] {
          locked([&] {
            size_t n = 0;
            // walkLimit caps the steps, so a chain that loops without being detected ends the walk
            // instead of hanging the test.
            for (auto e = tag.first(); e && n < walkLimit; e = tag.next(*e)) ++n;
          });
        },
        false);
    attempt(
        [&] {
          locked([&] {
            size_t n = 0;
            for (auto e = tag.last(); e && n < walkLimit; e = tag.prev(*e)) ++n;
          });
        },
        false);
    attempt([&] { tag.seek("K5"); }, false);
    // '0' sorts below 'K' and 'Z' above it as unsigned bytes, so these two keys send the inserts
    // to opposite ends of the order.
    attempt([&] { tag.insert({std::string(tag.keyLength(), 'Z'), 999999}); }, true);
    attempt([&] { tag.insert({std::string(tag.keyLength(), '0'), 999998}); }, true);
    // Removes the 'Z' entry inserted above when that insert succeeded; otherwise it looks for an
    // entry that is absent.
    attempt([&] { tag.remove({std::string(tag.keyLength(), 'Z'), 999999}); }, true);
  }
  return out;
}

struct Damage {
  const char* name;
  bool cdx;
  std::function<void(std::string& file)> apply;
};

// Little-endian; at() throws std::out_of_range for an offset past the buffer instead of writing
// outside it.
void set16(std::string& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<char>(v);
  b.at(at + 1) = static_cast<char>(v >> 8);
}
void set32(std::string& b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}
// Big-endian, as used below for the CDX node's child pointers.
void setBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<char>(v >> (24 - 8 * i));
}

// Offsets of things inside the freshly made files.
uint32_t ntxRoot(const std::string& f) { return testing::le32(f, 4); }
// The 16-bit value at root + 2 is read as the offset of the root's first item within the page; the
// first four bytes there are taken as that item's child page offset.
uint32_t ntxFirstChild(const std::string& f) {
  const uint32_t root = ntxRoot(f);
  return testing::le32(f, root + testing::le16(f, root + 2));
}
uint32_t cdxTagHeader(const std::string& f) {
  // The directory is one leaf at 1024 with the CODE tag first.
  const uint32_t dir = testing::le32(f, 0);
  // The directory's first item starts at dir + 24; its value is masked with the 32-bit mask at dir
  // + 14 and narrowed to three bytes when the byte at dir + 23 is below 4.
  const int bytes = static_cast<uint8_t>(f[dir + 23]);
  return testing::le32(f, dir + 24) & testing::le32(f, dir + 14) & (bytes >= 4 ? 0xFFFFFFFFU : 0xFFFFFFU);
}
uint32_t cdxRoot(const std::string& f) { return testing::le32(f, cdxTagHeader(f)); }
// Reads the big-endian pointer 12 + 8 + 4 bytes into the root node, past its 12 header bytes, then
// the 8-byte key and a 4-byte field of its first item.
uint32_t cdxFirstChild(const std::string& f) { return testing::be32(f, cdxRoot(f) + 12 + 8 + 4); }
// Follows the first child pointer down until a node whose 16-bit attribute word has bit 2 set.
uint32_t cdxFirstLeaf(const std::string& f) {
  uint32_t node = cdxRoot(f);
  while (!(testing::le16(f, node) & 2)) node = testing::be32(f, node + 12 + 8 + 4);
  return node;
}

class IndexDamage : public ::testing::TestWithParam<Damage> {};

// Each case damages a freshly built file once; it must yield at least one corruption error, and
// every error must be corruption, with no failed change altering the file.
TEST_P(IndexDamage, EndsInCorruptionErrorWithoutWriting) {
  const Damage& d = GetParam();
  ScratchDir dir;
  const std::string path = dir.file(d.cdx ? "d.cdx" : "d.ntx");
  std::string file = makeIndex(path, d.cdx);
  d.apply(file);
  testing::writeAll(path, file);
  const Outcome out = exercise(path);
  EXPECT_TRUE(out.corruption) << d.name;
  EXPECT_EQ(out.other, "") << d.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, IndexDamage,
    ::testing::Values(
        Damage{"ntx_root_outside", false, [](std::string& f) { set32(f, 4, 0x7FFFFC00); }},
        Damage{"ntx_root_unaligned", false, [](std::string& f) { set32(f, 4, 1030); }},
        Damage{"ntx_key_too_long", false, [](std::string& f) { set16(f, 14, 300); set16(f, 12, 308); }},
        Damage{"ntx_items_do_not_fit", false, [](std::string& f) { set16(f, 18, 200); }},
        Damage{"ntx_bad_signature", false, [](std::string& f) { set16(f, 0, 0x4000); }},
        Damage{"ntx_truncated", false, [](std::string& f) { f.resize(1500); }},
        Damage{"ntx_count_too_high", false, [](std::string& f) { set16(f, ntxRoot(f), 999); }},
        Damage{"ntx_page_points_to_itself", false,
               [](std::string& f) {
                 const uint32_t root = ntxRoot(f);
                 // Points the root's first item back at the root itself, a loop of one page.
                 set32(f, root + testing::le16(f, root + 2), root);
               }},
        Damage{"ntx_child_points_to_root", false,
               [](std::string& f) {
                 const uint32_t child = ntxFirstChild(f);
                 // Every item of the first child, count + 1 of them, is pointed at the root, so
                 // each descent from the child climbs back up.
                 for (uint32_t i = 0; i <= testing::le16(f, child); ++i) set32(f, child + testing::le16(f, child + 2 + 2 * i), ntxRoot(f));
               }},
        Damage{"ntx_item_outside_page", false, [](std::string& f) { set16(f, ntxRoot(f) + 2, 1020); }},
        Damage{"cdx_directory_outside", true, [](std::string& f) { set32(f, 0, 0x7FFFFE00); }},
        Damage{"cdx_not_compound", true, [](std::string& f) { f[14] = 0; }},
        Damage{"cdx_tag_key_too_long", true, [](std::string& f) { set16(f, cdxTagHeader(f) + 12, 300); }},
        Damage{"cdx_tag_root_outside", true, [](std::string& f) { set32(f, cdxTagHeader(f), 0x7FFFFE00); }},
        Damage{"cdx_interior_count_too_high", true, [](std::string& f) { set16(f, cdxRoot(f) + 2, 400); }},
        Damage{"cdx_interior_points_to_itself", true, [](std::string& f) { setBe32(f, cdxRoot(f) + 12 + 8 + 4, cdxRoot(f)); }},
        Damage{"cdx_child_points_outside", true, [](std::string& f) { setBe32(f, cdxRoot(f) + 12 + 8 + 4, 0x7FFFFE00); }},
        Damage{"cdx_leaf_count_too_high", true, [](std::string& f) { set16(f, cdxFirstLeaf(f) + 2, 0xFFFF); }},
        Damage{"cdx_leaf_item_bytes", true, [](std::string& f) { f[cdxFirstLeaf(f) + 23] = 9; }},
        Damage{"cdx_leaf_counts_exceed_key", true,
               [](std::string& f) {
                 const uint32_t leaf = cdxFirstLeaf(f);
                 f[leaf + 24 + 2] = static_cast<char>(0xFF);  // dup and trail of the first item
                 f[leaf + 24 + 3 + 2] = static_cast<char>(0xFF);
               }},
        Damage{"cdx_leaf_chain_loops", true,
               [](std::string& f) {
                 // The value at leaf + 8 is taken as the link to the next leaf; pointing that
                 // leaf's link back at the first makes a chain of two leaves that cycles.
                 const uint32_t leaf = cdxFirstLeaf(f);
                 const uint32_t next = testing::le32(f, leaf + 8);
                 set32(f, next + 8, leaf);
               }},
        Damage{"cdx_node_type", true, [](std::string& f) { set16(f, cdxFirstChild(f), 7); }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Each format gets 150 rounds of 1 to 6 random byte hits on a copy of one good file. Only the "no
// failed change wrote" rule is checked: corruption or any other DbfError is allowed, while a crash
// or hang would still fail the run.
TEST(IndexFuzz, RandomDamageNeverCrashes) {
  for (bool cdx : {false, true}) {
    ScratchDir dir;
    const std::string path = dir.file(cdx ? "r.cdx" : "r.ntx");
    const std::string good = makeIndex(path, cdx);
    std::mt19937 rng(cdx ? 11 : 12);
    for (int round = 0; round < 150; ++round) {
      std::string file = good;
      const int hits = 1 + static_cast<int>(rng() % 6);
      for (int h = 0; h < hits; ++h) {
        // Mostly page and node headers, where the pointers and counts are.
        const size_t pageSize = cdx ? 512 : 1024;
        // Only whole pages are chosen; a trailing partial page is never hit.
        const size_t page = rng() % (file.size() / pageSize);
        // One hit in four lands anywhere in the page; the rest land in its first 28 bytes.
        const size_t at = page * pageSize + (rng() % 4 == 0 ? rng() % pageSize : rng() % 28);
        file[at] = static_cast<char>(rng());
      }
      testing::writeAll(path, file);
      const Outcome out = exercise(path, 20000);
      EXPECT_EQ(out.other.find("wrote"), std::string::npos) << "round " << round << ": " << out.other;
    }
  }
}

}  // namespace
}  // namespace platform::dbf
