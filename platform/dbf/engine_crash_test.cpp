// A writer killed before each of its writes in turn (the file module's fault seam sends SIGKILL just
// before the chosen call) leaves a table that the next open makes whole: every counted record in every
// order under its key and nothing else there, the records as the writer left them after one of its
// steps. The files are read back with Perl's XBase (records and every index) and python3-dbfread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/table.h"
#include "platform/file/fault.h"

namespace platform::dbf::testing {
namespace {

namespace fs = std::filesystem;
using platform::file::Call;
using platform::file::FaultInjection;

struct Rec {
  int64_t id = 0;
  std::string name;  // C40
  std::string type;  // C1, "" when blank
  std::string note;  // memo
  bool deleted = false;
  bool operator==(const Rec&) const = default;
};

// One step of a writer: append a blank record, change a record (by number; 0: the current one), or
// delete one. Exclusive writers also end their run of changes (unlock) and rebuild their orders.
struct Step {
  enum Kind { kAppend, kChange, kDelete, kUnlock, kReindex } kind;
  uint32_t recno = 0;
  Rec values;

  static Step of(Kind kind, uint32_t recno = 0, Rec values = {}) { return Step{kind, recno, std::move(values)}; }
};

const std::vector<std::string> kOrders = {"id.ntx", "name.ntx", "t.cdx:TYPEID", "t.cdx:NAME", "t.cdx:OPEN"};

std::string str10(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(v));
  return buf;
}

// The key of each order, computed here from the record (trailing blanks removed, as Perl shows them);
// nullopt where the order's FOR condition leaves the record out.
std::optional<std::string> keyOf(const std::string& order, const Rec& r) {
  std::string key;
  if (order == "id.ntx")
    key = str10(r.id);
  else if (order == "name.ntx" || order == "t.cdx:NAME")
    key = base::upperAscii(r.name);
  else if (order == "t.cdx:TYPEID")
    key = (r.type.empty() ? " " : r.type) + str10(r.id);
  else if (order == "t.cdx:OPEN") {
    if (r.type != "O") return std::nullopt;
    key = str10(r.id);
  }
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

Rec makeRec(std::mt19937& rng, int64_t id) {
  Rec r;
  r.id = id;
  // Long names of mixed case make pages split often.
  const size_t len = 20 + rng() % 20;
  for (size_t i = 0; i < len; ++i) r.name += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
  r.type = rng() % 2 ? "O" : "X";
  if (rng() % 3 == 0) r.note = "note " + std::to_string(id) + std::string(rng() % 200, '.');
  return r;
}

void writeValues(Table& t, const Rec& r) {
  t.putField("ID", Value::numeric(static_cast<double>(r.id)));
  t.putField("NAME", Value::character(r.name));
  t.putField("TYPE", Value::character(r.type));
  t.putField("NOTE", Value::character(r.note));
}

OpenOptions mode(bool shared) {
  OpenOptions o;
  o.shared = shared;
  return o;
}

std::unique_ptr<Table> openTable(const std::string& dir, bool shared) {
  auto t = Table::open(dir + "/t.dbf", mode(shared));
  t->addIndex(dir + "/id.ntx");
  t->addIndex(dir + "/name.ntx");
  return t;
}

// The writer's run. In shared mode every step is written through under its locks.
void runSteps(const std::string& dir, bool shared, const std::vector<Step>& steps) {
  auto t = openTable(dir, shared);
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kAppend: t->appendBlank(); break;
      case Step::kChange:
        if (s.recno) t->gotoRecord(s.recno);
        if (!t->rlock()) throw std::runtime_error("record lock failed");
        writeValues(*t, s.values);
        break;
      case Step::kDelete:
        t->gotoRecord(s.recno);
        if (!t->rlock()) throw std::runtime_error("record lock failed");
        t->deleteRecord();
        break;
      case Step::kUnlock: t->unlock(); break;
      case Step::kReindex: t->reindex(); break;
    }
    if (shared) t->unlock();
  }
  t->close();
}

// The records after each prefix of the steps.
std::vector<std::vector<Rec>> statesOf(const std::vector<Rec>& start, const std::vector<Step>& steps) {
  std::vector<std::vector<Rec>> states{start};
  std::vector<Rec> cur = start;
  uint32_t current = 0;
  for (const Step& s : steps) {
    if (s.kind == Step::kAppend) {
      cur.push_back(Rec{});
      current = static_cast<uint32_t>(cur.size());
    } else if (s.kind == Step::kChange) {
      const uint32_t r = s.recno ? s.recno : current;
      const bool del = cur[r - 1].deleted;
      cur[r - 1] = s.values;
      cur[r - 1].deleted = del;
    } else if (s.kind == Step::kDelete) {
      cur[s.recno - 1].deleted = true;
    }
    states.push_back(cur);
  }
  return states;
}

struct Dump {
  std::vector<Rec> records;
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> entries;  // order -> (key, recno)
};

// The output of one reader run over many tables, split at the line "=== <n>" that begins the n-th
// table's part. A reader is started once for all tables: starting Perl and Python once per table took
// most of this test's time.
std::vector<std::string> partsOf(const std::string& out, size_t count, const std::string& reader) {
  std::vector<std::string> parts;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "=== " + std::to_string(parts.size())) {
      parts.emplace_back();
    } else if (parts.empty()) {
      throw std::runtime_error(reader + " said: " + line);
    } else {
      parts.back() += line + "\n";
    }
  }
  if (parts.size() != count) throw std::runtime_error(reader + ": " + out.substr(0, 500));
  return parts;
}

// The list of tables for a reader run, one line each: the reader's arguments, separated by tabs.
std::string writeList(const std::string& path, const std::vector<std::vector<std::string>>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& args : lines) {
    for (size_t i = 0; i < args.size(); ++i) out << (i ? "\t" : "") << args[i];
    out << "\n";
  }
  return path;
}

Dump parseDump(const std::string& dir, const std::string& out) {
  Dump d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t pos = 0;
    for (;;) {
      const size_t tab = line.find('\t', pos);
      f.push_back(line.substr(pos, tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (f[0] == "R" && f.size() == 7) {
      Rec r;
      r.deleted = f[2] == "1";
      r.id = f[3].empty() ? 0 : std::stoll(f[3]);
      r.name = f[4];
      r.type = f[5];
      r.note = f[6];
      d.records.push_back(r);
    } else if (f[0] == "I" && f.size() == 4) {
      const std::string order = f[1].substr(dir.size() + 1);
      d.entries[order].emplace_back(f[3], static_cast<uint32_t>(std::stoul(f[2])));
    } else {
      throw std::runtime_error("perl said: " + line);
    }
  }
  return d;
}

// Perl's XBase view of each table (records and every order): orders_dump.pl run for each in one Perl.
std::vector<Dump> dumpAllWithPerl(const std::string& work, const std::vector<std::string>& dirs) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& dir : dirs) {
    lines.push_back({dir + "/t.dbf", "ID,NAME,TYPE,NOTE"});
    for (const std::string& o : kOrders) lines.back().push_back(dir + "/" + o);
  }
  const std::string program =
      "my ($script, $list) = @ARGV; -r $script or die \"$script: $!\";"
      "open(my $in, '<', $list) or die \"$list: $!\"; my $n = 0;"
      "while (my $line = <$in>) { chomp $line; print '=== ', $n++, \"\\n\"; local @ARGV = split(/\\t/, $line);"
      " do $script; die $@ if $@; }";
  std::string out;
  const int rc =
      run("/usr/bin/perl -e " + quote(program) + " " + quote(sourceDir() + "/platform/dbf/testdata/orders_dump.pl") +
              " " + quote(writeList(work + "/perl-tables.txt", lines)),
          out);
  if (rc != 0) throw std::runtime_error("perl: " + out.substr(0, 500));
  std::vector<Dump> dumps;
  const std::vector<std::string> parts = partsOf(out, dirs.size(), "perl");
  for (size_t i = 0; i < dirs.size(); ++i) dumps.push_back(parseDump(dirs[i], parts[i]));
  return dumps;
}

Dump dumpWithPerl(const std::string& dir) { return dumpAllWithPerl(dir, {dir}).front(); }

// python3-dbfread's view of each table's records: live ones in file order, then the deleted ones
// (dbf_dump.py run for each in one Python).
std::vector<std::string> dbfreadLinesOfAll(const std::string& work, const std::vector<std::string>& dirs) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& dir : dirs) lines.push_back({dir + "/t.dbf"});
  const std::string program =
      "import runpy, sys\n"
      "script, listing = sys.argv[1:3]\n"
      "for n, line in enumerate(open(listing).read().splitlines()):\n"
      "    sys.stdout.buffer.write(b'=== %d\\n' % n)\n"
      "    sys.stdout.buffer.flush()\n"
      "    sys.argv = [script, 'dbfread', line]\n"
      "    runpy.run_path(script)\n"
      "    sys.stdout.buffer.flush()\n";
  std::string out;
  const int rc = run("/usr/bin/python3 -W ignore -c " + quote(program) + " " +
                         quote(sourceDir() + "/platform/dbf/testdata/dbf_dump.py") + " " +
                         quote(writeList(work + "/dbfread-tables.txt", lines)),
                     out);
  if (rc != 0) throw std::runtime_error("dbfread: " + out.substr(0, 500));
  return partsOf(out, dirs.size(), "dbfread");
}

std::string expectedDbfreadLines(const std::vector<Rec>& records) {
  std::string live, deleted;
  for (const Rec& r : records) {
    char id[32];
    std::snprintf(id, sizeof id, "%.2f", static_cast<double>(r.id));
    const std::string line = std::string(r.id == 0 ? "" : id) + "|" + r.name + "|" + r.type + "|" + r.note + "\n";
    (r.deleted ? deleted : live) += r.deleted ? "*" + line : line;
  }
  return live + deleted;
}

class CrashTest : public ::testing::Test {
 protected:
  // A table of `count` records with two NTX files and three CDX tags (one with a FOR condition).
  std::vector<Rec> makeTable(const std::string& dir, int count) {
    Table::create(dir + "/t.dbf",
                  {{"ID", 'N', 10, 0}, {"NAME", 'C', 40, 0}, {"TYPE", 'C', 1, 0}, {"NOTE", 'M', 10, 0}});
    std::vector<Rec> recs;
    auto t = Table::open(dir + "/t.dbf", mode(false));
    t->createIndex(dir + "/id.ntx", "STR(ID,10)");
    t->createIndex(dir + "/name.ntx", "UPPER(NAME)");
    t->createTag("TYPEID", "TYPE+STR(ID,10)");
    t->createTag("NAME", "UPPER(NAME)");
    t->createTag("OPEN", "STR(ID,10)", "TYPE = \"O\"");
    for (int i = 1; i <= count; ++i) {
      recs.push_back(makeRec(rng_, i));
      t->appendBlank();
      writeValues(*t, recs.back());
    }
    t->close();
    return recs;
  }

  // Every order holds exactly the counted records that belong to it, under their keys.
  void expectOrdersMatch(const Dump& d) {
    for (const std::string& order : kOrders) {
      std::multiset<std::pair<std::string, uint32_t>> want, got;
      for (size_t i = 0; i < d.records.size(); ++i) {
        if (auto k = keyOf(order, d.records[i])) want.emplace(*k, static_cast<uint32_t>(i + 1));
      }
      auto it = d.entries.find(order);
      if (it != d.entries.end()) got.insert(it->second.begin(), it->second.end());
      EXPECT_EQ(got, want) << order;
    }
  }

  // Kills the writer before each of its writes in turn; `check` judges the records after each kill.
  void killAtEveryWrite(const std::string& base, bool shared, const std::vector<Step>& steps,
                        const std::function<void(const std::vector<Rec>&)>& check) {
    // A run that is not stopped counts the writes.
    const std::string probe = base + "/probe";
    fs::copy(base + "/start", probe);
    const uint64_t before = platform::file::callCount(Call::kPwrite);
    runSteps(probe, shared, steps);
    const int writes = static_cast<int>(platform::file::callCount(Call::kPwrite) - before);
    ASSERT_GT(writes, 20);
    // The writer is killed before each write in turn, each time on a copy of the table, and the next
    // open mends it; a copy of the mended table goes on with the engine. Then the independent readers
    // look at all of them at once.
    std::vector<std::string> mended, continued;
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("killed before write " + std::to_string(n) + " of " + std::to_string(writes));
      const std::string dir = base + "/run" + std::to_string(n);
      fs::copy(base + "/start", dir);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        FaultInjection kill(Call::kPwrite, n, FaultInjection::Action::kKill);
        try {
          runSteps(dir, shared, steps);
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      ASSERT_NO_THROW(openTable(dir, true)->close());
      mended.push_back(dir);
      // And the engine goes on writing the table.
      const std::string next = dir + "-next";
      fs::copy(dir, next);
      auto t = openTable(next, true);
      t->appendBlank();
      writeValues(*t, makeRec(rng_, 9999));
      t->close();
      continued.push_back(next);
    }
    const std::vector<Dump> dumps = dumpAllWithPerl(base, mended);
    const std::vector<std::string> dbfread = dbfreadLinesOfAll(base, mended);
    const std::vector<Dump> after = dumpAllWithPerl(base, continued);
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("killed before write " + std::to_string(n) + " of " + std::to_string(writes));
      const Dump& d = dumps[n - 1];
      check(d.records);
      expectOrdersMatch(d);
      EXPECT_EQ(dbfread[n - 1], expectedDbfreadLines(d.records));
      EXPECT_EQ(after[n - 1].records.size(), d.records.size() + 1);
      expectOrdersMatch(after[n - 1]);
      if (HasFailure()) return;
    }
  }

  std::mt19937 rng_{20261214};
};

TEST_F(CrashTest, SharedAppendsAndChangesLeaveEveryCountedRecordInItsOrders) {
  TempDir dir;
  const std::string start = dir.path() + "/start";
  fs::create_directories(start);
  const std::vector<Rec> recs = makeTable(start, 120);
  std::vector<Step> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(Step::of(Step::kAppend));
    steps.push_back(Step::of(Step::kChange, 0, makeRec(rng_, 500 + i)));
  }
  steps.push_back(Step::of(Step::kChange, 7, makeRec(rng_, 7)));      // name and type move
  steps.push_back(Step::of(Step::kChange, 90, makeRec(rng_, 1090)));  // every key moves
  steps.push_back(Step::of(Step::kDelete, 30));
  const auto states = statesOf(recs, steps);
  killAtEveryWrite(dir.path(), true, steps, [&](const std::vector<Rec>& got) {
    // Each change is written whole or not at all.
    EXPECT_TRUE(std::find(states.begin(), states.end(), got) != states.end()) << got.size() << " records";
  });
}

TEST_F(CrashTest, ExclusiveRunsOfChangesLeaveEveryCountedRecordInItsOrders) {
  TempDir dir;
  const std::string start = dir.path() + "/start";
  fs::create_directories(start);
  const std::vector<Rec> recs = makeTable(start, 120);
  std::vector<Step> steps;
  for (int i = 0; i < 12; ++i) {
    steps.push_back(Step::of(Step::kAppend));
    steps.push_back(Step::of(Step::kChange, 0, makeRec(rng_, 600 + i)));
  }
  steps.push_back(Step::of(Step::kChange, 5, makeRec(rng_, 1005)));
  steps.push_back(Step::of(Step::kUnlock));
  for (int i = 0; i < 4; ++i) {
    steps.push_back(Step::of(Step::kAppend));
    steps.push_back(Step::of(Step::kChange, 0, makeRec(rng_, 700 + i)));
  }
  steps.push_back(Step::of(Step::kDelete, 60));
  steps.push_back(Step::of(Step::kReindex));
  steps.push_back(Step::of(Step::kChange, 61, makeRec(rng_, 1061)));
  const auto states = statesOf(recs, steps);
  killAtEveryWrite(dir.path(), false, steps, [&](const std::vector<Rec>& got) {
    // Records are counted at the end of a run of changes, records already counted change in place:
    // each record is one that the writer wrote there at some point.
    ASSERT_GE(got.size(), recs.size());
    ASSERT_LE(got.size(), states.back().size());
    for (size_t i = 0; i < got.size(); ++i) {
      bool seen = false;
      for (const auto& s : states) seen = seen || (i < s.size() && s[i] == got[i]);
      EXPECT_TRUE(seen) << "record " << i + 1;
    }
  });
}

// Another program changes the records without the structural CDX (and without any change mark); an open
// that checks the orders finds the counted records missing from the tags or under old keys and
// rebuilds them, and leaves a whole CDX alone.
TEST_F(CrashTest, OpenThatChecksOrdersMendsWhatAnotherProgramLeftBehind) {
  TempDir dir;
  std::vector<Rec> recs = makeTable(dir.path(), 60);
  const std::string script = dir.file("change.pl");
  std::ofstream(script)
      << "use strict; use XBase;\n"
         "my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
         "$t->set_record($t->last_record + 1, 4711, 'Appended Elsewhere', 'O', '') or die $t->errstr;\n"
         "$t->update_record_hash(9, 'NAME' => 'Renamed Elsewhere', 'TYPE' => 'X') or die $t->errstr;\n"
         "$t->close;\n";
  std::string out;
  ASSERT_EQ(run("/usr/bin/perl " + quote(script) + " " + quote(dir.file("t.dbf")), out), 0) << out;
  {
    OpenOptions o;
    o.checkOrders = true;
    auto t = Table::open(dir.file("t.dbf"), o);
    ASSERT_TRUE(t->setOrder("NAME"));
    EXPECT_TRUE(t->seek("APPENDED ELSEWHERE"));
    EXPECT_EQ(t->recno(), 61u);
    EXPECT_TRUE(t->seek("RENAMED ELSEWHERE"));
    EXPECT_EQ(t->recno(), 10u);
    EXPECT_EQ(t->checkOrders(), 0u);  // whole now
  }
  // The NTX files were not attached at the open: checked on their own.
  auto t = openTable(dir.path(), true);
  EXPECT_EQ(t->checkOrders(), 2u);
  t->close();
  expectOrdersMatch(dumpWithPerl(dir.path()));
}

}  // namespace
}  // namespace platform::dbf::testing
