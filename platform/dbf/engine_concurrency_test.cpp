// Two processes appending and replacing in one shared table at the same time, while a third seeks
// and walks it: no record is lost, no change is lost, and every order stays whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/engine_test_model.h"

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
void writer(const std::string& dir, const std::vector<OrderSpec>& orders, int which, const std::string& log) {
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
void reader(const std::string& dir, const std::vector<OrderSpec>& orders, const std::vector<Row>& initial) {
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
  const std::vector<OrderSpec> orders = customerOrders();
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

}  // namespace
}  // namespace platform::dbf::testing
