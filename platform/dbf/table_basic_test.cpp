// Tables without indexes: positioning, fields and memos, changes, locks between threads and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_test_util.h"

namespace platform::dbf {
namespace {

using testing::TempDir;

// Table::open without options opens shared (zap on such a table fails with kEgShared below), so
// this turns sharing off; the tests then change records under it without taking any lock.
OpenOptions exclusiveUse() {
  OpenOptions o;
  o.shared = false;
  return o;
}

// Table with NAME C(10), AMOUNT N(8,2), DAY D, OK L and records "A".."E".
std::string makeLetters(const TempDir& dir, const std::string& name = "LETTERS.DBF") {
  const std::string path = dir.file(name);
  Table::create(path, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}});
  auto t = Table::open(path, exclusiveUse());
  for (char c = 'A'; c <= 'E'; ++c) {
    // appendBlank positions on the new record, so the putField calls that follow fill it; no lock
    // is needed here because the table is open exclusively.
    t->appendBlank();
    t->putField("NAME", Value::character(std::string(1, c)));
    // Amounts come out as 0.5, 1.5, 2.5, 3.5 and 4.5 for A to E, so the filter 2 < AMOUNT < 3 in
    // the navigation test matches C alone.
    t->putField("AMOUNT", Value::numeric(c - 'A' + 0.5));
  }
  return path;
}

// C fields come back padded with blanks to their width, so trailing blanks are cut before names
// are compared.
std::string name(const Table& t) {
  std::string s = t.getString("NAME");
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs fn in a child process and returns its exit code.
template <typename Fn>
int inChild(Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = fn();
    } catch (...) {
      // 98 marks an exception escaping fn, so the parent can tell a throw apart from a false
      // result, which gives 0.
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, for example when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TableNavigationTest, RecordOrderPassesOverHiddenRecords) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  auto t = Table::open(path);
  // Records 2 (B) and 4 (D) are deleted; by default deleted records are hidden, so the skips below
  // pass over them.
  for (uint32_t r : {2u, 4u}) {
    t->gotoRecord(r);
    ASSERT_TRUE(t->rlock());
    t->deleteRecord();
  }
  t->unlock();

  struct Step {
    const char* op;
    int64_t arg;
    const char* name;  // "" at EOF
    uint32_t recno;
    bool eof, bof;
  };
  // Each row is applied in order to the same cursor. EOF sits at recno 6, one past the five
  // records, and a further skip forward stays there. Going back from A sets BOF and stays on A.
  // gotoRecord reaches hidden B, while goto 9 lands on EOF. After "show", B is visited again. The
  // filter keeps only C (amount 2.5), so C is both the first and the last visible record.
  const Step steps[] = {
      {"top", 0, "A", 1, false, false},   {"skip", 1, "C", 3, false, false},   {"skip", 1, "E", 5, false, false},
      {"skip", 1, "", 6, true, false},    {"skip", 1, "", 6, true, false},     {"skip", -1, "E", 5, false, false},
      {"skip", -2, "A", 1, false, false}, {"skip", -1, "A", 1, false, true},   {"bottom", 0, "E", 5, false, false},
      {"goto", 2, "B", 2, false, false},  {"skip", 1, "C", 3, false, false},   {"goto", 9, "", 6, true, false},
      {"skip", -1, "E", 5, false, false}, {"skip", 5, "", 6, true, false},     {"show", 0, "A", 1, false, false},
      {"skip", 1, "B", 2, false, false},  {"filter", 0, "C", 3, false, false}, {"skip", 1, "", 6, true, false},
      {"skip", -1, "C", 3, false, false}, {"skip", -1, "C", 3, false, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.arg));
    const std::string op = s.op;
    if (op == "top")
      t->goTop();
    else if (op == "bottom")
      t->goBottom();
    else if (op == "skip")
      t->skip(s.arg);
    else if (op == "goto")
      t->gotoRecord(static_cast<uint32_t>(s.arg));
    else if (op == "show") {
      // With hiding off, the deleted records 2 and 4 are visited again from here on.
      t->setHideDeleted(false);
      t->goTop();
    } else if (op == "filter") {
      // The filter applies to later movement, so goTop has to run again to land on the first
      // record that passes.
      t->setFilter([](Table& x) { return x.getNumber("AMOUNT") > 2.0 && x.getNumber("AMOUNT") < 3.0; });
      t->goTop();
    }
    EXPECT_EQ(name(*t), s.name);
    EXPECT_EQ(t->recno(), s.recno);
    EXPECT_EQ(t->eof(), s.eof);
    EXPECT_EQ(t->bof(), s.bof);
  }
  // A filter expression takes the place of the lambda; D is record 4 and deleted, but hiding is
  // still off from the "show" step, so it is found.
  t->setFilterExpression("NAME = \"D\"");
  t->goTop();
  EXPECT_EQ(name(*t), "D");
  // When no record passes, goBottom leaves EOF and BOF both set, the same state an empty table
  // has.
  t->setFilterExpression("AMOUNT > 100");
  t->goBottom();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
}

TEST(TableNavigationTest, EmptyTableIsAtBothEnds) {
  TempDir dir;
  Table::create(dir.file("E.DBF"), {{"NAME", 'C', 5}});
  auto t = Table::open(dir.file("E.DBF"));
  for (int i = 0; i < 4; ++i) {
    if (i == 0) t->goTop();
    if (i == 1) t->goBottom();
    if (i == 2) t->skip(1);
    if (i == 3) t->skip(-1);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->bof(), i != 2);  // a forward skip always clears BOF
    // With no records, the position is lastRec + 1 = 1, the EOF position.
    EXPECT_EQ(t->recno(), 1u);
    // The EOF position reads as a blank record, so a C(5) field gives five blanks.
    EXPECT_EQ(t->getString("NAME"), "     ");
  }
  EXPECT_EQ(t->lastRec(), 0u);
}

TEST(TableFieldTest, EveryTypeRoundTripsWithBothMemoFormats) {
  // Both passes run the same steps; only the memo file kind differs.
  for (MemoKind kind : {MemoKind::kFpt, MemoKind::kDbt}) {
    SCOPED_TRACE(kind == MemoKind::kFpt ? "FPT" : "DBT");
    TempDir dir;
    const std::string path = dir.file("all.dbf");
    CreateOptions co;
    co.memo = kind;
    Table::create(path,
                  {{"NAME", 'C', 20},
                   {"QTY", 'N', 6, 0},
                   {"PRICE", 'F', 10, 2},
                   {"DAY", 'D', 8},
                   {"OK", 'L', 1},
                   {"NOTE", 'M', 10}},
                  co);
    // The memo file takes the table's lower-case base name with an extension that follows the memo
    // kind.
    EXPECT_TRUE(fileExists(dir.file(kind == MemoKind::kFpt ? "all.fpt" : "all.dbt")));
    // The text carries CR LF, bytes above 0x7F and 1500 filler bytes, so line ends, high bytes and
    // a long text must all come back unchanged from the memo file.
    const std::string note = "Zeile 1\r\nZeile 2: \x84\x94\x81\xE1 " + std::string(1500, 'x');
    {
      auto t = Table::open(path);
      t->appendBlank();
      // A field name in lower case is accepted.
      t->putField("name", Value::character("M\x81ller"));
      t->putField("QTY", Value::numeric(-42));
      t->putField("PRICE", Value::numeric(1234.567));
      t->putField("DAY", Value::date(julianFromYmd(2059, 12, 31)));
      t->putField("OK", Value::boolean(true));
      t->putField("NOTE", Value::character(note));
      EXPECT_EQ(t->getString("NOTE"), note);  // pending, before it is written
      t->appendBlank();                       // writes the first record
    }
    auto t = Table::open(path);
    // The header's version byte depends on the memo kind.
    EXPECT_EQ(t->header().version, kind == MemoKind::kFpt ? 0xF5 : 0x83);
    EXPECT_EQ(t->lastRec(), 2u);
    // The C(20) field holds the 6-byte value plus 14 blanks of padding.
    EXPECT_EQ(t->getString("NAME"), "M\x81ller" + std::string(14, ' '));
    EXPECT_EQ(t->getNumber("QTY"), -42);
    // F(10,2) keeps two decimals, so 1234.567 is stored as 1234.57.
    EXPECT_DOUBLE_EQ(t->getNumber("PRICE"), 1234.57);
    EXPECT_EQ(t->getDate("DAY"), julianFromYmd(2059, 12, 31));
    EXPECT_TRUE(t->getLogical("OK"));
    EXPECT_EQ(t->getString("NOTE"), note);
    // The second record was appended blank: its memo reads empty, its date 0 and its logical
    // false.
    t->skip();
    EXPECT_EQ(t->getString("NOTE"), "");
    EXPECT_EQ(t->getDate("DAY"), 0);
    EXPECT_FALSE(t->getLogical("OK"));
    EXPECT_THROW(t->getField("NOPE"), DbfError);
    // A shorter memo keeps its block, so the memo file does not grow.
    t->goTop();
    // The memo file size is taken before the rewrite, so growth can be detected.
    const uint64_t before = std::filesystem::file_size(t->memo()->path());
    ASSERT_TRUE(t->rlock());
    t->putField("NOTE", Value::character("kurz"));
    t->unlock();
    EXPECT_EQ(std::filesystem::file_size(t->memo()->path()), before);
    // Moving away and back makes the read come from the file rather than from a pending value.
    t->gotoRecord(1);
    EXPECT_EQ(t->getString("NOTE"), "kurz");
  }
}

TEST(TableChangeTest, SharedChangesNeedALockAndFailedOnesWriteNothing) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  // A byte copy of the file, compared after every refused change.
  const std::string before = testing::readFile(path);
  auto t = Table::open(path);
  t->gotoRecord(2);
  struct Case {
    const char* what;
    std::function<void()> change;
    int code;
  };
  // Each change must throw DbfError with the given code. The unlock after each case drops any lock
  // the case took, so the next case starts without one.
  const Case cases[] = {
      {"put without lock", [&] { t->putField("NAME", Value::character("X")); }, kEgUnlocked},
      {"delete without lock", [&] { t->deleteRecord(); }, kEgUnlocked},
      {"wrong type",
       [&] {
         // The lock is taken first, so what fails is the type check and not the lock check.
         t->rlock();
         t->putField("AMOUNT", Value::character("1"));
       },
       kEgDataType},
      {"too wide",
       [&] {
         t->rlock();
         // 1e9 with two decimals needs 13 characters, which cannot fit in the 8 of N(8,2).
         t->putField("AMOUNT", Value::numeric(1e9));
       },
       kEgDataWidth},
      {"zap while shared", [&] { t->zap(); }, kEgShared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.change();
      ADD_FAILURE() << "accepted";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), c.code) << e.what();
    }
    t->unlock();
  }
  t->close();
  // The file must be unchanged byte for byte: refused changes write nothing.
  EXPECT_EQ(testing::readFile(path), before);

  auto ro = Table::open(path, [] {
    OpenOptions o;
    o.readOnly = true;
    return o;
  }());
  ro->gotoRecord(1);
  // A read-only open refuses an append.
  EXPECT_THROW(ro->appendBlank(), DbfError);
}

TEST(TableChangeTest, AnAppendedRecordHoldsItsValuesFromItsFirstWrite) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  const std::string ntx = dir.file("NAMES.NTX");
  // The index is built under exclusive use and then attached to a shared open.
  Table::open(path, exclusiveUse())->createIndex(ntx, "NAME");
  auto t = Table::open(path);
  t->addIndex(ntx);
  t->setOrder(1);
  t->appendRecord({{"NAME", Value::character("F")}, {"AMOUNT", Value::numeric(7.25)}});
  // appendRecord leaves the new record 6 locked until unlock.
  EXPECT_TRUE(t->isLocked(6));
  // Another reader sees the whole record and its key before this one is unlocked or committed.
  auto other = Table::open(path);
  other->addIndex(ntx);
  other->setOrder(1);
  ASSERT_TRUE(other->seek("F"));
  EXPECT_EQ(other->recno(), 6u);
  EXPECT_EQ(other->getNumber("AMOUNT"), 7.25);
  // A field that does not exist refuses the append before anything is written.
  EXPECT_THROW(t->appendRecord({{"NOPE", Value::character("G")}}), DbfError);
  t->unlock();
  // The refused append added nothing: after unlock the count is still 6.
  EXPECT_EQ(other->lastRec(), 6u);
}

TEST(TableChangeTest, DeleteRecallZapAndChangesSeenAtOnceElsewhere) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  auto writer = Table::open(path);
  auto reader = Table::open(path);
  writer->gotoRecord(3);
  ASSERT_TRUE(writer->rlock());
  // The writer still holds the lock from rlock, so both the put and the delete are accepted.
  writer->putField("NAME", Value::character("changed"));
  writer->deleteRecord();
  writer->unlock();
  reader->gotoRecord(3);
  EXPECT_EQ(name(*reader), "changed");
  // The second open sees the new value and the deletion mark at once.
  EXPECT_TRUE(reader->deleted());

  // In shared use appendBlank locks the new record, so putField needs no rlock and the unlock
  // below releases it.
  writer->appendBlank();
  writer->putField("NAME", Value::character("F"));
  writer->unlock();
  reader->goBottom();  // the count is read again
  EXPECT_EQ(name(*reader), "F");
  EXPECT_EQ(reader->lastRec(), 6u);

  writer->gotoRecord(3);
  ASSERT_TRUE(writer->rlock());
  // recall clears the deletion mark, and like delete it needs the record lock.
  writer->recall();
  writer->unlock();
  writer->gotoRecord(3);
  EXPECT_FALSE(writer->deleted());
  // Both shared opens are closed so that the exclusive open below can succeed.
  writer.reset();
  reader.reset();

  auto t = Table::open(path, exclusiveUse());
  t->zap();
  EXPECT_EQ(t->lastRec(), 0u);
  EXPECT_TRUE(t->eof());
  t->close();
  // Header length is 32 + 4 × 32 + 1 = 161 for the four fields, plus the one trailing byte that
  // the append test also counts, and there are no records.
  EXPECT_EQ(std::filesystem::file_size(path), 32u + 4 * 32 + 1 + 1);
}

// One holder and one contender, each in its own open of the same file.
struct LockCase {
  const char* what;
  std::function<bool(Table&)> hold;
  // Any DbfError the contender throws is turned into false by attempt.
  std::function<bool(const std::string&)> contend;  // true when it got through
  bool expected;
};

std::vector<LockCase> lockCases() {
  // Each contender opens its own Table, so its locks come from an open separate from the holder's.
  auto openShared = [](const std::string& p) { return Table::open(p); };
  return {
      {"record against the same record",
       [](Table& t) {
         t.gotoRecord(2);
         return t.rlock();
       },
       [=](const std::string& p) {
         auto t = openShared(p);
         t->gotoRecord(2);
         return t->rlock();
       },
       false},
      {"record against another record",
       [](Table& t) {
         t.gotoRecord(2);
         return t.rlock();
       },
       [=](const std::string& p) {
         auto t = openShared(p);
         t->gotoRecord(3);
         return t->rlock();
       },
       true},
      {"record against the file",
       [](Table& t) {
         t.gotoRecord(2);
         return t.rlock();
       },
       [=](const std::string& p) { return openShared(p)->flock(); }, false},
      {"file against a record", [](Table& t) { return t.flock(); },
       [=](const std::string& p) {
         auto t = openShared(p);
         t->gotoRecord(5);
         return t->rlock();
       },
       false},
      {"file against an append", [](Table& t) { return t.flock(); },
       [=](const std::string& p) {
         auto t = openShared(p);
         t->appendBlank();
         return true;
       },
       false},
      {"appended record against its lock",
       [](Table& t) {
         t.appendBlank();
         return true;
       },
       [=](const std::string& p) {
         auto t = openShared(p);
         t->gotoRecord(6);
         return t->rlock();
       },
       false},
      {"shared open against exclusive", [](Table&) { return true; },
       [=](const std::string& p) { return Table::open(p, exclusiveUse()) != nullptr; }, false},
      {"shared open against shared", [](Table&) { return true; },
       [=](const std::string& p) { return openShared(p) != nullptr; }, true},
  };
}

// Turns a refusal by exception into false, so all cases compare plain booleans.
bool attempt(const std::function<bool(const std::string&)>& contend, const std::string& path) {
  try {
    return contend(path);
  } catch (const DbfError&) {
    return false;
  }
}

// An exclusive table writes appended records late and in batches; a record changed again while it
// still waits in a batch keeps its last value, whatever step wrote the batch.
TEST(TableChangeTest, ExclusiveAppendsKeepTheirLastChange) {
  TempDir dir;
  const std::string path = dir.file("BATCH.DBF");
  Table::create(path, {{"NAME", 'C', 10}});
  {
    auto t = Table::open(path, exclusiveUse());
    for (int i = 1; i <= 3; ++i) {
      t->appendBlank();
      t->putField("NAME", Value::character("FIRST" + std::to_string(i)));
    }
    // Record 3 was changed under exclusive use and still waits; its last value must win over
    // FIRST3.
    ASSERT_TRUE(t->rlock());  // moves record 3 into the batch and stays on it
    t->putField("NAME", Value::character("LAST3"));
    t->flock();
    t->appendBlank();
    t->putField("NAME", Value::character("FIRST4"));
    // Under exclusive use record 2 is changed without rlock.
    t->gotoRecord(2);
    t->putField("NAME", Value::character("LAST2"));
    t->unlock();
  }
  auto t = Table::open(path, exclusiveUse());
  std::vector<std::string> names;
  for (t->goTop(); !t->eof(); t->skip()) names.push_back(name(*t));
  // Each record keeps its last value: record 2 and record 3 changed after their first writes,
  // while 1 and 4 did not.
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST1", "LAST2", "LAST3", "FIRST4"}));
}

TEST(TableLockTest, ThreadsExcludeEachOther) {
  for (const auto& c : lockCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = makeLetters(dir);
    auto holder = Table::open(path);
    ASSERT_TRUE(c.hold(*holder));
    // got starts as the opposite of the expected value, so a contender thread that never sets it
    // makes the check fail.
    bool got = !c.expected;
    // The contender runs in a thread of the same process, so locks must exclude each other between
    // opens inside one process too.
    std::thread([&] { got = attempt(c.contend, path); }).join();
    EXPECT_EQ(got, c.expected);
    holder->unlock();
    if (!c.expected) {  // released: now it gets through, except against the open mode
      std::thread([&] { got = attempt(c.contend, path); }).join();
      EXPECT_EQ(got, std::string(c.what) != "shared open against exclusive");
    }
  }
}

TEST(TableLockTest, ProcessesExcludeEachOther) {
  for (const auto& c : lockCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = makeLetters(dir);
    auto holder = Table::open(path);
    ASSERT_TRUE(c.hold(*holder));
    // The child exits 1 when it got through and 0 when it did not; 98 or -1 fail the check.
    EXPECT_EQ(inChild([&] { return attempt(c.contend, path) ? 1 : 0; }), c.expected ? 1 : 0);
    holder.reset();  // closing releases every lock
    // After the holder is closed, every case gets through, the exclusive open included.
    EXPECT_EQ(inChild([&] { return attempt(c.contend, path) ? 1 : 0; }), 1);
  }
}

TEST(TableLockTest, LockChangesKeepWhatTheyKeepAndReleaseTheRest) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  auto me = Table::open(path);
  auto other = Table::open(path);
  auto otherGets = [&](uint32_t recno) {
    // Each probe releases whatever it gets right away, so probing leaves no lock behind.
    const bool got = other->lockRecord(recno);
    if (got) other->unlockRecord(recno);
    return got;
  };
  auto otherGetsFile = [&] {
    const bool got = other->flock();
    if (got) other->unlock();
    return got;
  };
  // RLOCK on a record already held keeps it and lets the others go.
  ASSERT_TRUE(me->lockRecord(2));
  ASSERT_TRUE(me->lockRecord(3));
  me->gotoRecord(2);
  ASSERT_TRUE(me->rlock());
  EXPECT_FALSE(otherGets(2));
  EXPECT_TRUE(otherGets(3));
  // Record 3 was let go, and only record 2 is still held.
  EXPECT_EQ(me->lockedRecords(), std::vector<uint32_t>{2});
  // FLOCK takes in the record locks; RLOCK then narrows the file lock to one record.
  ASSERT_TRUE(me->flock());
  EXPECT_FALSE(otherGets(5));
  me->gotoRecord(4);
  ASSERT_TRUE(me->rlock());
  // rlock on record 4 gives up the file lock and the record locks taken into it, so 2 and 5 are
  // free again.
  EXPECT_FALSE(me->fileLocked());
  EXPECT_FALSE(otherGets(4));
  EXPECT_TRUE(otherGets(2));
  EXPECT_TRUE(otherGets(5));
  // Record 4 is still held, so the other open cannot lock the file.
  EXPECT_FALSE(otherGetsFile());
  me->unlock();
  EXPECT_TRUE(otherGetsFile());
  // A failed FLOCK leaves no record locks behind.
  ASSERT_TRUE(other->lockRecord(5));
  ASSERT_TRUE(me->lockRecord(2));
  EXPECT_FALSE(me->flock());
  // The failed flock also dropped record 2, which is why other can lock the file once it lets
  // record 5 go.
  EXPECT_TRUE(me->lockedRecords().empty());
  other->unlock();
  EXPECT_TRUE(otherGetsFile());
}

TEST(TableLockTest, AppendsFromSeveralProcessesNeverOverwriteEachOther) {
  TempDir dir;
  const std::string path = dir.file("APP.DBF");
  Table::create(path, {{"WHO", 'N', 3}, {"SEQ", 'N', 5}, {"NOTE", 'M', 10}});
  // 4 processes × 60 appends give 240 records.
  constexpr int kProcesses = 4;
  constexpr int kEach = 60;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        auto t = Table::open(path);
        for (int i = 0; i < kEach; ++i) {
          // Each append locks its new record, and the unlock below releases it before the next
          // append.
          t->appendBlank();
          t->putField("WHO", Value::numeric(p));
          t->putField("SEQ", Value::numeric(i));
          t->putField("NOTE", Value::character("memo " + std::to_string(p) + "/" + std::to_string(i)));
          t->unlock();
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Each child must exit 0; any exception in a child gives 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = Table::open(path);
  EXPECT_EQ(t->lastRec(), static_cast<uint32_t>(kProcesses * kEach));
  std::set<std::pair<int, int>> seen;
  for (t->goTop(); !t->eof(); t->skip()) {
    const int who = static_cast<int>(t->getNumber("WHO"));
    const int seq = static_cast<int>(t->getNumber("SEQ"));
    EXPECT_EQ(t->getString("NOTE"), "memo " + std::to_string(who) + "/" + std::to_string(seq));
    seen.insert({who, seq});
  }
  // 240 distinct (WHO, SEQ) pairs means no append overwrote another.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kEach));
  // The size leaves no room for extra or partly written records: header, 240 records, one trailing
  // byte.
  EXPECT_EQ(std::filesystem::file_size(path),
            t->header().headerLength + kProcesses * kEach * t->header().recordLength + 1u);
}

TEST(WorkAreasTest, AliasesSelectionAndFailuresThatAllowADefault) {
  TempDir dir;
  const std::string path = makeLetters(dir);
  WorkAreas areas;
  std::vector<int> reported;
  areas.setErrorHook([&](const DbfError& e) { reported.push_back(e.genCode()); });

  // A missing file gives false and sets netErr, with no exception, and the hook reports kEgOpen.
  EXPECT_FALSE(areas.use(dir.file("MISSING.DBF")));
  EXPECT_TRUE(areas.netErr());
  // The alias is stored in upper case.
  ASSERT_TRUE(areas.use(dir.file("letters.dbf"), "ks10001234"));  // found case-insensitively
  EXPECT_FALSE(areas.netErr());
  const int first = areas.selected();
  EXPECT_EQ(areas.alias(), "KS10001234");
  EXPECT_EQ(name(areas.current()), "A");
  // An alias already in use, in any case, throws instead of setting the flag.
  EXPECT_THROW(areas.use(path, "Ks10001234"), DbfError);
  ASSERT_TRUE(areas.use(path));
  // Without an alias, the file's base name in upper case is used.
  EXPECT_EQ(areas.alias(), "LETTERS");
  EXPECT_NE(areas.selected(), first);

  // Another thread has its own selection and flag.
  std::thread([&] {
    // A new thread starts with area 0 selected and its own netErr, whatever the main thread did.
    EXPECT_EQ(areas.selected(), 0);
    EXPECT_TRUE(areas.select("ks10001234"));
    EXPECT_EQ(areas.selected(), first);
    EXPECT_FALSE(areas.netErr());
  }).join();
  // The thread's select left the main thread's selection alone.
  EXPECT_EQ(areas.alias(), "LETTERS");

  // A file lock elsewhere: the append fails with the append-lock error and a flag, not an exception.
  auto other = Table::open(path);
  ASSERT_TRUE(other->flock());
  // The append fails because of the file lock held by other; it reports through the hook and the
  // flag, not by throwing.
  EXPECT_FALSE(areas.appendBlank());
  EXPECT_TRUE(areas.netErr());
  other.reset();
  EXPECT_TRUE(areas.appendBlank());
  EXPECT_FALSE(areas.netErr());
  // The appended record is number 6, after the five records that makeLetters wrote.
  EXPECT_EQ(areas.current().recno(), 6u);

  // Exclusive use elsewhere: the open fails the same way.
  areas.closeAll();
  auto exclusive = Table::open(path, exclusiveUse());
  EXPECT_FALSE(areas.use(path));
  EXPECT_TRUE(areas.netErr());
  // The hook saw the three failures in order: the missing file, the refused append and the refused
  // open.
  EXPECT_EQ(reported, (std::vector<int>{kEgOpen, kEgAppendLock, kEgOpen}));
  // With the open refused, no area is selected, so current throws.
  EXPECT_THROW(areas.current(), DbfError);
}

}  // namespace
}  // namespace platform::dbf
