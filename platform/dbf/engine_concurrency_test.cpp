// Two processes appending and replacing in one shared table at the same time, while a third seeks
// and walks it: no record is lost, no change is lost, and every order stays whole. A reader that
// reads records through its mapping of the table sees another process's changes at once, and a table
// cut short under it gives errors, not a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/engine_test_model.h"
#include "platform/file/fault.h"

namespace platform::dbf::testing {
namespace {

constexpr int64_t kInitial = 2000;
constexpr int kAppendsPerWriter = 1500;

// Runs a failing step again while the other processes hold the lock it needs.
template <typename F>
void retryBusy(F&& step) {
  for (int attempt = 0;; ++attempt) {
    try {
      step();
      return;
    } catch (const DbfError& e) {
      if ((e.genCode() != kEgAppendLock && e.genCode() != kEgLock) || attempt > 2000) throw;
      ::usleep(1000);
    }
  }
}

void lockRecord(Table& t, uint32_t rec) {
  for (int attempt = 0; !t.rlock(); ++attempt) {
    if (attempt > 20000) throw std::runtime_error("record " + std::to_string(rec) + " stays locked");
    ::usleep(200);
    t.gotoRecord(rec);
  }
}

std::string serialize(uint32_t rec, const Row& r) {
  std::ostringstream out;
  out << rec << '\t' << r.id << '\t' << r.name << '\t' << r.city << '\t' << fixed(r.amount, 12, 2) << '\t' << r.julian
      << '\t' << r.note << '\n';
  return out.str();
}

void applyLog(const std::string& path, std::vector<Row>& model) {
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
      const size_t tab = text.find('\t', pos);
      parts.push_back(text.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    ASSERT_EQ(parts.size(), 7u) << text;
    const size_t rec = std::stoul(parts[0]);
    if (model.size() < rec) model.resize(rec);
    Row& r = model[rec - 1];
    r.id = std::stoll(parts[1]);
    r.name = parts[2];
    r.city = parts[3];
    r.amount = std::stod(parts[4]);
    r.julian = std::stoi(parts[5]);
    r.note = parts[6];
  }
}

// A writer: appends its own records and replaces them and its share of the first records (those
// whose number has the writer's parity), logging the final state of every record it touched.
void writer(const std::string& dir, const std::vector<OrderDefinition>& orders, int which, const std::string& log) {
  RowMaker maker(1000 + static_cast<uint64_t>(which));
  auto t = openCustomerTable(dir, orders, true);
  std::map<uint32_t, Row> mine;
  int64_t nextId = (which + 1) * 1000000;
  for (int i = 0; i < kAppendsPerWriter; ++i) {
    const Row row = maker.make(nextId++);
    retryBusy([&] { t->appendBlank(); });
    writeRow(*t, row);
    mine[t->recno()] = row;
    t->unlock();
    if (maker.next() % 3 == 0) {
      // replace one of the first records, or one appended earlier
      uint32_t rec;
      if (maker.next() % 2) {
        rec = static_cast<uint32_t>(maker.next() % (kInitial / 2)) * 2 + 1 + static_cast<uint32_t>(which);
      } else {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(maker.next() % mine.size()));
        rec = it->first;
      }
      t->gotoRecord(rec);
      lockRecord(*t, rec);
      const int64_t id = mine.count(rec) ? mine[rec].id : static_cast<int64_t>(t->getNumber("ID"));
      Row changed = maker.make(id);
      writeRow(*t, changed);
      mine[rec] = changed;
      t->unlock();
    }
  }
  std::ofstream out(log);
  for (const auto& [rec, row] : mine) out << serialize(rec, row);
}

// A reader: the first records stay findable by key and the ID order stays sorted while the writers work.
void reader(const std::string& dir, const std::vector<OrderDefinition>& orders, const std::vector<Row>& initial) {
  RowMaker maker(77);
  auto t = openCustomerTable(dir, orders, true);
  t->setOrder(orderOf(*t, orders[0]));
  for (int i = 0; i < 400; ++i) {
    const uint32_t rec = static_cast<uint32_t>(maker.next() % initial.size()) + 1;
    t->gotoRecord(rec);
    const int64_t id = static_cast<int64_t>(t->getNumber("ID"));  // a writer may have changed the record
    if (!t->seek(fixed(static_cast<double>(id), 10, 0)) || t->recno() != rec)
      throw std::runtime_error("seek of id " + std::to_string(id) + " did not find record " + std::to_string(rec));
    double prev = -1;
    for (int k = 0; k < 50 && !t->eof(); ++k, t->skip()) {
      const double cur = t->getNumber("ID");
      if (cur <= prev) throw std::runtime_error("ID order broken at record " + std::to_string(t->recno()));
      prev = cur;
    }
  }
}

pid_t spawn(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 0;
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
      rc = 3;
    }
    std::fflush(stderr);
    ::_exit(rc);
  }
  return pid;
}

TEST(EngineConcurrency, TwoWritersAndAReaderLoseNothing) {
  TempDir dir;
  const std::vector<OrderDefinition> orders = customerOrders();
  createCustomerTable(dir.path(), orders);
  RowMaker maker(99);
  std::vector<Row> model;
  {
    auto t = openCustomerTable(dir.path(), orders, false);
    for (int64_t i = 1; i <= kInitial; ++i) {
      model.push_back(maker.make(i));
      t->appendBlank();
      writeRow(*t, model.back());
    }
    t->commit();
  }
  const std::vector<Row> initial = model;
  const pid_t writers[] = {spawn([&] { writer(dir.path(), orders, 0, dir.file("w0.log")); }),
                           spawn([&] { writer(dir.path(), orders, 1, dir.file("w1.log")); })};
  const pid_t readerPid = spawn([&] { reader(dir.path(), orders, initial); });
  for (const pid_t pid : {writers[0], writers[1], readerPid}) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
  }
  if (HasFailure()) return;

  applyLog(dir.file("w0.log"), model);
  applyLog(dir.file("w1.log"), model);
  ASSERT_EQ(model.size(), static_cast<size_t>(kInitial + 2 * kAppendsPerWriter));
  for (size_t i = 0; i < model.size(); ++i) ASSERT_NE(model[i].id, 0) << "record " << i + 1 << " not logged";
  auto t = openCustomerTable(dir.path(), orders, true);
  expectTableMatches(*t, orders, model);
}

// A process that makes one change each time the test asks for it (a byte on `go`) and says when it
// is written (a byte on `done`).
class Changer {
 public:
  explicit Changer(std::vector<std::function<void()>> steps) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      char c;
      int rc = 0;
      for (auto& step : steps) {
        if (::read(toChild[0], &c, 1) != 1) ::_exit(3);
        try {
          step();
        } catch (...) {
          rc = 2;
        }
        if (::write(toParent[1], &c, 1) != 1) ::_exit(3);
      }
      ::_exit(rc);
    }
    go_ = toChild[1];
    done_ = toParent[0];
    ::close(toChild[0]);
    ::close(toParent[1]);
  }
  ~Changer() {
    ::close(go_);
    ::close(done_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  void next() {
    char c = 'x';
    ASSERT_EQ(::write(go_, &c, 1), 1);
    ASSERT_EQ(::read(done_, &c, 1), 1);
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  int done_ = -1;
};

const std::vector<OrderDefinition> kTwoOrders = {customerOrders()[0], customerOrders()[4]};

void fillTable(const std::string& dir, int64_t rows) {
  createCustomerTable(dir, kTwoOrders);
  RowMaker maker(77);
  auto t = openCustomerTable(dir, kTwoOrders, false);
  for (int64_t i = 1; i <= rows; ++i) {
    t->appendBlank();
    writeRow(*t, maker.make(i));
  }
  t->close();
}

TEST(MappedReader, SeesEveryChangeOfAnotherProcessAtOnce) {
  TempDir dir;
  fillTable(dir.path(), 200);
  std::unique_ptr<Table> w;  // the other process's table, opened there
  auto changeName = [&](uint32_t rec, const std::string& name) {
    w->gotoRecord(rec);
    if (!w->rlock()) throw std::runtime_error("lock");
    w->putString("NAME", name);
    w->unlock();
  };
  auto append = [&](int64_t id) {
    w->appendBlank();
    w->putNumber("ID", static_cast<double>(id));
    w->putString("NAME", "Appended " + std::to_string(id));
  };
  Changer other({
      [&] { w = openCustomerTable(dir.path(), kTwoOrders, true); },
      [&] {
        append(5000);
        w->unlock();
      },
      [&] { changeName(3, "Changed Elsewhere"); },
      [&] {
        // Far more than the reader had room for in its mapping.
        for (int64_t id = 6000; id < 6000 + 15000; ++id) append(id);
        w->unlock();
      },
      [&] { changeName(15201, "Changed At The End"); },
      [&] { w->close(); },
  });
  auto t = openCustomerTable(dir.path(), kTwoOrders, true);
  other.next();
  t->gotoRecord(3);
  EXPECT_EQ(t->lastRec(), 200u);

  other.next();  // appended
  EXPECT_EQ(t->lastRec(), 201u);
  t->setOrder(orderOf(*t, kTwoOrders[0]));
  ASSERT_TRUE(t->seek(fixed(5000, 10, 0)));
  EXPECT_EQ(t->recno(), 201u);
  EXPECT_EQ(t->getString("NAME"), padded("Appended 5000", 30));
  t->gotoRecord(3);

  other.next();  // record 3 replaced while the reader stands on it
  t->skip(0);
  EXPECT_EQ(t->getString("NAME"), padded("Changed Elsewhere", 30));
  t->setOrder(0);
  size_t n = 0;
  bool seen = false;
  for (t->goTop(); !t->eof(); t->skip(), ++n) seen = seen || t->getString("NAME") == padded("Changed Elsewhere", 30);
  EXPECT_TRUE(seen);
  EXPECT_EQ(n, 201u);

  other.next();  // 15000 records more
  EXPECT_EQ(t->lastRec(), 15201u);
  t->gotoRecord(15201);
  EXPECT_EQ(static_cast<int64_t>(t->getNumber("ID")), 6000 + 15000 - 1);
  // Walked in record order and in an order, records come from the mapping, not one read each.
  const uint64_t reads = platform::file::callCount(platform::file::Call::kPread);
  n = 0;
  for (t->goTop(); !t->eof(); t->skip()) ++n;
  EXPECT_EQ(n, 15201u);
  t->setOrder(orderOf(*t, kTwoOrders[0]));
  n = 0;
  for (t->goTop(); !t->eof(); t->skip()) ++n;
  EXPECT_EQ(n, 15201u);
  EXPECT_LT(platform::file::callCount(platform::file::Call::kPread) - reads, 15201u / 10);

  other.next();  // the last record replaced
  t->gotoRecord(15201);
  EXPECT_EQ(t->getString("NAME"), padded("Changed At The End", 30));
  ASSERT_TRUE(t->seek(fixed(6000 + 14999, 10, 0)));
  EXPECT_EQ(t->getString("NAME"), padded("Changed At The End", 30));
  other.next();
  EXPECT_EQ(other.wait(), 0);
}

// Another program cuts the table file short while it is open: reading a record past the new end, in
// record order or through an index, gives a DbfError (corruption) and never touches the mapping there.
TEST(MappedReader, TableCutShortGivesAnErrorNotACrash) {
  TempDir dir;
  fillTable(dir.path(), 3000);
  auto t = openCustomerTable(dir.path(), kTwoOrders, true);
  for (t->goTop(); t->recno() < 20; t->skip()) {}
  const uint64_t cut = t->header().headerLength + uint64_t{1000} * t->header().recordLength;
  ASSERT_EQ(::truncate(dir.file("cust.dbf").c_str(), static_cast<off_t>(cut)), 0);
  auto expectCorruption = [](const std::function<void()>& fn) {
    try {
      fn();
      ADD_FAILURE() << "no error";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), kEgCorruption) << e.what();
    }
  };
  expectCorruption([&] { t->gotoRecord(2500); });
  expectCorruption([&] {
    for (t->goTop(); !t->eof(); t->skip()) {}
  });
  t->setOrder(1);
  expectCorruption([&] {
    for (t->goTop(); !t->eof(); t->skip()) {}
  });
  t->gotoRecord(999);
  EXPECT_FALSE(t->eof());
}

}  // namespace
}  // namespace platform::dbf::testing
