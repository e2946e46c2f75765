// Processes sharing one index through the lock pool: writers inserting under lockWrite lose no key,
// a reader under lockRead always sees a whole, ordered tree whose size only grows, and a reader's
// cached pages give way to what the others wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"

namespace platform::dbf {
namespace {

using testing::ScratchDir;

constexpr int kWriters = 3;
constexpr uint32_t kPerWriter = 1200;

std::string keyOf(int writer, uint32_t i) {
  std::string k = "W" + std::to_string(writer) + "-" + std::to_string((i * 7919) % 100000);
  k.resize(12, ' ');
  return k;
}

// Child process bodies return their exit code; they never return into the test runner.
int writerBody(const std::string& path, int writer) {
  try {
    auto f = IndexFile::open(path, false, LockLayout{});
    IndexTag& t = f->tag(0);
    for (uint32_t i = 0; i < kPerWriter; ++i) {
      f->lockWrite();
      t.insert({keyOf(writer, i), writer * 100000 + i + 1});
      f->unlock();
    }
    return 0;
  } catch (...) {
    return 2;
  }
}

int readerBody(const std::string& path) {
  try {
    auto f = IndexFile::open(path, true, LockLayout{});
    IndexTag& t = f->tag(0);
    uint64_t seen = 0;
    for (int round = 0; round < 200 && seen < kWriters * kPerWriter; ++round) {
      f->lockRead();
      uint64_t n = 0;
      std::optional<KeyEntry> prev;
      for (auto e = t.first(); e; e = t.next(*e)) {
        if (prev && (prev->key > e->key || (prev->key == e->key && prev->recno >= e->recno))) return 3;
        prev = e;
        ++n;
      }
      const uint64_t counted = t.count();
      f->unlock();
      if (n != counted || n < seen) return 4;
      seen = n;
    }
    return 0;
  } catch (...) {
    return 5;
  }
}

class IndexLock : public ::testing::TestWithParam<bool> {};

TEST_P(IndexLock, ConcurrentWritersLoseNoKey) {
  const bool cdx = GetParam();
  ScratchDir dir;
  const std::string path = dir.file(cdx ? "shared.cdx" : "shared.ntx");
  {
    TagDefinition def;
    def.name = "KEY";
    def.keyExpression = "KEY";
    def.keyType = Value::Type::kCharacter;
    def.keyLength = 12;
    if (cdx)
      IndexFile::createCdx(path, LockLayout{})->addTag(def);
    else
      IndexFile::createNtx(path, def, LockLayout{});
  }
  // A reader that keeps its page cache across the other processes' changes must see them all.
  auto watcher = IndexFile::open(path, true, LockLayout{});
  watcher->lockRead();
  EXPECT_EQ(watcher->tag(0).count(), 0U);
  watcher->unlock();
  std::vector<pid_t> children;
  for (int w = 0; w <= kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(w < kWriters ? writerBody(path, w) : readerBody(path));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << pid;
  }
  watcher->lockRead();
  EXPECT_EQ(watcher->tag(0).count(), static_cast<uint64_t>(kWriters * kPerWriter));
  watcher->unlock();
  auto f = IndexFile::open(path, true, LockLayout{});
  std::set<std::pair<std::string, uint32_t>> got;
  for (auto e = f->tag(0).first(); e; e = f->tag(0).next(*e)) got.emplace(e->key, e->recno);
  ASSERT_EQ(got.size(), static_cast<size_t>(kWriters * kPerWriter));
  for (int w = 0; w < kWriters; ++w) {
    for (uint32_t i = 0; i < kPerWriter; ++i) EXPECT_TRUE(got.count({keyOf(w, i), w * 100000 + i + 1}));
  }
  const auto onDisk =
      cdx ? testing::strictCdxEntries(path, testing::cdxTagHeader(path, "KEY"), ' ') : testing::strictNtxEntries(path);
  EXPECT_EQ(onDisk.size(), got.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexLock, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "cdx" : "ntx"; });

}  // namespace
}  // namespace platform::dbf
