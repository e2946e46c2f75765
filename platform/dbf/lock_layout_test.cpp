// Visual FoxPro's lock layout: our record, file, append and index locks land on the bytes where that
// program and the drivers that share its tables lock them (seen by F_GETLK from another process), and
// its plain POSIX locks on those bytes stop us, for tables with and without a structural CDX.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/index.h"
#include "tests/support/posix_locks.h"

namespace platform::dbf {
namespace {

using testing::TempDir;
using tests::support::ForeignLocks;
using tests::support::foreignLockView;

struct VfpCase {
  const char* what;
  bool structural;
};

const VfpCase kCases[] = {{"without structural CDX", false}, {"with structural CDX", true}};

// Visual FoxPro's bytes, from the table's header: without a CDX a record is locked at 0x40000000 plus
// its offset in the file and the file lock covers the 0x3FFFFFFD bytes after 0x40000000; with one a
// record n at 0x7FFFFFFE - n and the file lock the 0x07FFFFFF bytes below 0x7FFFFFFE.
struct VfpBytes {
  uint64_t append;
  uint64_t fileFirst, fileLast;
  uint64_t headerLength, recordLength;
  bool structural;
  uint64_t record(uint32_t n) const {
    return structural ? 0x7FFFFFFEULL - n : 0x40000000ULL + headerLength + (n - 1) * recordLength;
  }
};

VfpBytes vfpBytes(const Table& t, bool structural) {
  if (structural) return {0x7FFFFFFEULL, 0x77FFFFFFULL, 0x7FFFFFFDULL, 0, 0, true};
  return {0x40000000ULL, 0x40000001ULL, 0x7FFFFFFDULL, t.header().headerLength, t.header().recordLength, false};
}

std::string makeTable(const TempDir& dir, bool structural) {
  const std::string path = dir.file("wid1000.dbf");
  Table::create(path, {{"IDNR", 'N', 10}, {"NUMMER", 'N', 10}});
  OpenOptions exclusive;
  exclusive.shared = false;
  auto t = Table::open(path, exclusive);
  for (int i = 1; i <= 5; ++i) t->appendRecord({{"IDNR", Value::numeric(i)}});
  if (structural) t->createTag("idnr", "IDNR");
  return path;
}

std::unique_ptr<Table> openVfp(const std::string& path) {
  OpenOptions o;
  o.layout = LockLayout::visualFoxPro();
  return Table::open(path, o);
}

// Whether another process sees a lock on each byte.
std::vector<bool> seen(const std::string& path, const std::vector<uint64_t>& bytes) {
  std::vector<tests::support::ByteRange> ranges;
  for (uint64_t b : bytes) ranges.emplace_back(b, 1);
  return foreignLockView(path, ranges);
}

TEST(VfpLockLayoutTest, OurLocksLandOnVisualFoxProsBytes) {
  for (const VfpCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = makeTable(dir, c.structural);
    auto t = openVfp(path);
    const VfpBytes v = vfpBytes(*t, c.structural);
    const uint64_t ours = LockLayout{}.recordBase + 3;  // where our own layout would lock record 3

    t->gotoRecord(3);
    ASSERT_TRUE(t->rlock());
    EXPECT_EQ(seen(path, {v.record(3), v.record(2), v.record(4), v.append, ours}),
              (std::vector<bool>{true, false, false, false, false}));
    t->unlock();
    EXPECT_EQ(seen(path, {v.record(3)}), std::vector<bool>{false});

    // The file lock covers every record's byte but not the append byte; the shared-open marker stays.
    ASSERT_TRUE(t->flock());
    EXPECT_EQ(seen(path, {v.fileFirst, v.fileLast, v.record(1), v.record(5), v.append, v.fileFirst - 1, v.fileLast + 1,
                          uint64_t{1} << 40}),
              (std::vector<bool>{true, true, true, true, false, false, false, true}));
    t->unlock();
    EXPECT_EQ(seen(path, {v.fileFirst, v.fileLast}), (std::vector<bool>{false, false}));

    // An appended record stays locked at its byte.
    t->appendRecord({{"IDNR", Value::numeric(6)}});
    EXPECT_EQ(seen(path, {v.record(6), v.append}), (std::vector<bool>{true, false}));
    t->unlock();
  }
}

TEST(VfpLockLayoutTest, AnotherProgramsLocksAtThoseBytesStopUs) {
  for (const VfpCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = makeTable(dir, c.structural);
    auto t = openVfp(path);
    const VfpBytes v = vfpBytes(*t, c.structural);
    {
      ForeignLocks other(path, {{v.record(3), 1}});
      ASSERT_TRUE(other.held()) << other.answer();
      t->gotoRecord(3);
      EXPECT_FALSE(t->rlock());
      t->gotoRecord(2);
      EXPECT_TRUE(t->rlock());
      EXPECT_FALSE(t->flock());
      t->unlock();
    }
    t->gotoRecord(3);
    EXPECT_TRUE(t->rlock());
    t->unlock();

    // The append byte, and the byte of the record an append would make, each keep appends out.
    for (const uint64_t held : {v.append, v.record(6)}) {
      ForeignLocks other(path, {{held, 1}});
      ASSERT_TRUE(other.held()) << other.answer();
      try {
        t->appendBlank();
        ADD_FAILURE() << "appended past a lock at " << held;
      } catch (const DbfError& e) {
        EXPECT_EQ(e.genCode(), kEgAppendLock);
      }
      EXPECT_EQ(t->lastRec(), 5u);
    }
    t->appendBlank();
    EXPECT_EQ(t->lastRec(), 6u);
    t->unlock();

    // Our own layout's bytes mean nothing to a table locked the Visual FoxPro way.
    ForeignLocks ownLayout(path, {{LockLayout{}.recordBase + 3, 1}});
    ASSERT_TRUE(ownLayout.held()) << ownLayout.answer();
    t->gotoRecord(3);
    EXPECT_TRUE(t->rlock());
    t->unlock();
  }
}

TEST(VfpLockLayoutTest, AStructuralIndexCreatedInUseMovesTheLocksAtTheNextUnlock) {
  TempDir dir;
  const std::string path = makeTable(dir, false);
  auto t = openVfp(path);
  const VfpBytes before = vfpBytes(*t, false);
  t->createTag("idnr", "IDNR");
  const VfpBytes after = vfpBytes(*t, true);
  t->gotoRecord(3);
  ASSERT_TRUE(t->rlock());
  EXPECT_EQ(seen(path, {after.record(3), before.record(3)}), (std::vector<bool>{true, false}));
  t->unlock();
}

TEST(VfpLockLayoutTest, IndexLocksTakeVisualFoxProsIndexByte) {
  TempDir dir;
  const std::string path = makeTable(dir, true);
  const std::string cdx = dir.file("wid1000.cdx");
  auto index = IndexFile::open(cdx, false, LockLayout::visualFoxPro());
  index->lockWrite();
  EXPECT_EQ(seen(cdx, {0x7FFFFFFEULL, 0x7FFFFFFDULL, 0x7FFFFFFFULL}), (std::vector<bool>{true, false, false}));
  index->unlock();
  index->lockRead();  // readers share the same byte
  EXPECT_EQ(seen(cdx, {0x7FFFFFFEULL}), std::vector<bool>{true});
  index->unlock();
  EXPECT_EQ(seen(cdx, {0x7FFFFFFEULL}), std::vector<bool>{false});
}

}  // namespace
}  // namespace platform::dbf
