// Damaged files give clear errors, never a crash or a hang: a valid table with its memo file, an NTX
// file and a CDX file is copied, one file of the copy is damaged (bytes changed in its header, in a
// memo block or in an index page, or the file cut short), and the copy is read, walked, sought and
// written. Each case runs in its own process so that a crash or a hang names the case.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/engine_test_model.h"

namespace platform::dbf::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kCasesPerFile = 60;

std::vector<OrderDefinition> fuzzOrders() {
  std::vector<OrderDefinition> all = customerOrders();
  return {all[0], all[4], all[5], all[7]};  // an NTX file and three CDX tags, one descending
}

void makeOriginal(const std::string& dir, std::vector<Row>& model) {
  const std::vector<OrderDefinition> orders = fuzzOrders();
  createCustomerTable(dir, orders);
  RowMaker maker(5);
  auto t = openCustomerTable(dir, orders, false);
  // enough records for interior index pages: NTX pages hold about 40 keys, CDX nodes fewer
  for (int64_t i = 1; i <= 400; ++i) {
    model.push_back(maker.make(i));
    if (i % 3 == 0) model.back().note = "memo " + std::to_string(i) + std::string(static_cast<size_t>(i), 'm');
    t->appendBlank();
    writeRow(*t, model.back());
  }
  t->commit();
}

struct WalkDoesNotEnd : std::logic_error {
  using std::logic_error::logic_error;
};

// Everything a caller does with a table: read each record with its memo, walk each order both ways,
// seek, then change a record and append one.
void exercise(const std::string& dir) {
  const std::vector<OrderDefinition> orders = fuzzOrders();
  auto t = openCustomerTable(dir, orders, false);
  t->setHideDeleted(false);
  const uint32_t count = t->lastRec();
  // A walk longer than the table has records means the structure loops.
  const uint64_t limit = static_cast<uint64_t>(count) + 10;
  for (int order = 0; order <= static_cast<int>(t->orderCount()); ++order) {
    t->setOrder(order);
    uint64_t steps = 0;
    std::string trail;  // the last records visited, to show where a walk goes round
    for (t->goTop(); !t->eof(); t->skip()) {
      for (size_t f = 0; f < t->fieldCount(); ++f) t->getField(f);
      if (++steps > limit - 10) trail += " " + std::to_string(t->recno());
      if (steps > limit)
        throw WalkDoesNotEnd("forward walk of order " + std::to_string(order) + " does not end:" + trail);
    }
    steps = 0;
    trail.clear();
    for (t->goBottom(); !t->bof(); t->skip(-1)) {
      if (++steps > limit - 10) trail += " " + std::to_string(t->recno());
      if (steps > limit)
        throw WalkDoesNotEnd("backward walk of order " + std::to_string(order) + " does not end:" + trail);
    }
    if (order == 0) continue;
    if (t->orderKey(order) == "ID") {
      for (double id : {123.0, -1.0, 1e9}) t->seek(Value::numeric(id, 10, 0), true);
    } else {
      for (const char* key : {"       123", "Ham", "\xff", ""}) t->seek(key, true);
    }
  }
  t->setOrder(orders.empty() ? 0 : 1);
  t->goTop();
  if (!t->eof()) {
    t->putField("NAME", Value::character("changed"));
    t->putField("NOTE", Value::character(std::string(200, 'n')));
  }
  t->appendBlank();
  t->putField("ID", Value::numeric(999999, 10, 0));
  t->putField("NOTE", Value::character("appended"));
  t->commit();
}

enum class Damage { kBytes, kCut };

struct FuzzCase {
  std::string file;
  uint64_t from = 0, to = 0;  // region of the file to damage
  Damage damage = Damage::kBytes;
  uint64_t seed = 0;
};

std::string describe(const FuzzCase& c) {
  return c.file + " region " + std::to_string(c.from) + ".." + std::to_string(c.to) +
         (c.damage == Damage::kCut ? " cut" : " bytes") + " seed " + std::to_string(c.seed);
}

void applyDamage(const std::string& path, const FuzzCase& c) {
  std::string bytes = readFile(path);
  std::mt19937_64 rng(c.seed);
  const uint64_t to = std::min<uint64_t>(c.to, bytes.size());
  if (to <= c.from) return;
  if (c.damage == Damage::kCut) {
    fs::resize_file(path, c.from + rng() % (to - c.from));
    return;
  }
  const int changes = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < changes; ++i) {
    const uint64_t at = c.from + rng() % (to - c.from);
    switch (rng() % 4) {
      case 0: bytes[at] = static_cast<char>(rng()); break;
      case 1: bytes[at] = '\0'; break;
      case 2: bytes[at] = '\xff'; break;
      default: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8))); break;
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

constexpr int kClean = 0, kRefused = 5, kOtherError = 3, kHang = 4, kEndless = 6;

// Runs one case in a child: kClean when it ends normally, kRefused for a DbfError, kEndless when a
// walk visits more entries than the table has records, kOtherError for any other exception, kHang
// when it hangs; a crash ends the child with the sanitizer's report and code.
int runCase(const TempDir& base, const std::string& original, const FuzzCase& c, int number) {
  const std::string dir = base.file("case" + std::to_string(number));
  fs::create_directory(dir);
  for (const auto& e : fs::directory_iterator(original))
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
  applyDamage(dir + "/" + c.file, c);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGALRM, [](int) { ::_exit(kHang); });
    ::alarm(120);  // a safety net for a loop inside one call; far above what a case takes
    int rc = kClean;
    try {
      exercise(dir);
    } catch (const DbfError& e) {
      if (number < 0) std::fprintf(stderr, "undamaged copy: %s\n", e.what());
      rc = kRefused;
    } catch (const WalkDoesNotEnd& e) {
      std::fprintf(stderr, "%s: %s\n", describe(c).c_str(), e.what());
      rc = kEndless;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", describe(c).c_str(), e.what());
      rc = kOtherError;
    }
    std::fflush(stderr);
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  fs::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(EngineFuzz, DamagedFilesGiveErrorsNotCrashes) {
  TempDir base;
  const std::string original = base.file("original");
  fs::create_directory(original);
  std::vector<Row> model;
  makeOriginal(original, model);
  {
    // The undamaged copy passes the whole exercise.
    std::vector<OrderDefinition> orders = fuzzOrders();
    FuzzCase none{"cust.dbf", 0, 0, Damage::kBytes, 0};
    ASSERT_EQ(runCase(base, original, none, -1), kClean);
    auto t = openCustomerTable(original, orders, true);
    expectTableMatches(*t, orders, model);
  }

  const uint64_t dbfHeader = 32 + 32 * customerFields().size() + 1;
  const uint64_t fptSize = fs::file_size(original + "/cust.fpt");
  const uint64_t ntxSize = fs::file_size(original + "/cust_id.ntx");
  const uint64_t cdxSize = fs::file_size(original + "/cust.cdx");
  std::vector<FuzzCase> cases;
  uint64_t seed = 1;
  for (int i = 0; i < kCasesPerFile; ++i, ++seed) {
    // DBF: the header and field descriptors; the file cut anywhere
    cases.push_back({"cust.dbf", 0, dbfHeader, Damage::kBytes, seed});
    // FPT: the file header and the block headers (type and length) at the front of each memo
    cases.push_back({"cust.fpt", 0, 8, Damage::kBytes, seed});
    const uint64_t block = 512 + 64 * (seed % ((fptSize - 512) / 64));
    cases.push_back({"cust.fpt", block, block + 8, Damage::kBytes, seed});
    // NTX and CDX: anywhere, header pages included
    cases.push_back({"cust_id.ntx", 0, ntxSize, Damage::kBytes, seed});
    cases.push_back({"cust.cdx", 0, cdxSize, Damage::kBytes, seed});
    if (i % 10 == 0) {
      cases.push_back({"cust.dbf", 0, fs::file_size(original + "/cust.dbf"), Damage::kCut, seed});
      cases.push_back({"cust.fpt", 0, fptSize, Damage::kCut, seed});
      cases.push_back({"cust_id.ntx", 0, ntxSize, Damage::kCut, seed});
      cases.push_back({"cust.cdx", 0, cdxSize, Damage::kCut, seed});
    }
  }
  int number = 0;
  std::map<std::string, int> refused;
  for (const FuzzCase& c : cases) {
    const int rc = runCase(base, original, c, number++);
    if (rc == kRefused) ++refused[c.file];
    EXPECT_TRUE(rc == kClean || rc == kRefused)
        << describe(c)
        << (rc == kHang         ? ": hangs"
            : rc == kEndless    ? ": a walk visits more entries than there are records"
            : rc == kOtherError ? ": not a DbfError"
                                : ": crashed");
  }
  // The damage is noticed, not merely survived.
  for (const char* file : {"cust.dbf", "cust.fpt", "cust_id.ntx", "cust.cdx"}) {
    EXPECT_GT(refused[file], kCasesPerFile / 10) << file;
  }
}

}  // namespace
}  // namespace platform::dbf::testing
