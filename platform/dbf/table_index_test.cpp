// Tables with NTX files and structural CDX tags: order, seek, upkeep on every change, rebuilds, and
// the refusal to write keys the engine cannot compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_test_util.h"
#include "platform/file/fault.h"

namespace platform::dbf {
namespace {

using testing::readFile;
using testing::TempDir;

OpenOptions exclusiveUse() {
  OpenOptions o;
  o.shared = false;
  return o;
}

struct Person {
  const char* name;
  int num;
  int year;
};

// Mixed case and a byte above 0x7F test that UPPER(NAME) folds only ASCII letters: maier sorts
// among the M names, and M\x81ller after Meier.
const Person kPeople[] = {
    {"Meier", 30, 2001}, {"maier", 10, 1999}, {"Schulz", 20, 2010}, {"Mayer", 50, 1985},
    {"Abel", 40, 2020},  {"Zander", 5, 1999}, {"Marx", 25, 2003},   {"M\x81ller", 15, 1970},
};

std::string makePeople(const TempDir& dir) {
  const std::string path = dir.file("PEOPLE.DBF");
  Table::create(path, {{"NAME", 'C', 12}, {"NUM", 'N', 6}, {"DAY", 'D', 8}, {"NOTE", 'M', 10}});
  auto t = Table::open(path, exclusiveUse());
  for (const auto& p : kPeople) {
    t->appendBlank();
    t->putField("NAME", Value::character(p.name));
    t->putField("NUM", Value::numeric(p.num));
    t->putField("DAY", Value::date(julianFromYmd(p.year, 6, 1)));
  }
  return path;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The visible records in the current order, as names.
std::vector<std::string> walk(Table& t) {
  std::vector<std::string> out;
  for (t.goTop(); !t.eof(); t.skip()) out.push_back(trimmed(t.getString("NAME")));
  std::vector<std::string> back;
  for (t.goBottom(); !t.bof(); t.skip(-1)) back.insert(back.begin(), trimmed(t.getString("NAME")));
  EXPECT_EQ(out, back) << "forward and backward walks differ";
  return out;
}

// What an order must hold: the visible records sorted by key, then record number.
std::vector<std::string> expected(Table& t, const std::function<std::string(Table&)>& key) {
  std::vector<std::tuple<std::string, uint32_t, std::string>> rows;
  const int order = t.order();
  t.setOrder(0);
  for (t.goTop(); !t.eof(); t.skip()) rows.emplace_back(key(t), t.recno(), trimmed(t.getString("NAME")));
  t.setOrder(order);
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(std::get<2>(r));
  return out;
}

std::string upperName(Table& t) {
  std::string s = t.getString("NAME");
  for (auto& c : s) {
    // Only ASCII letters are raised, which matches the order the UPPER(NAME) index gives.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string numKey(Table& t) {
  char buf[32];
  // The number is padded to ten digits so that string order equals numeric order: 5 gives
  // "0000000005", which sorts before "0000000010", whereas "5" sorts after "10".
  std::snprintf(buf, sizeof buf, "%010.0f", t.getNumber("NUM"));
  return buf;
}

// The same checks for an NTX file and for a CDX tag.
struct Kind {
  const char* name;
  std::function<void(Table&, const char* tag, const char* expr)> create;
  std::function<void(Table&)> attach;  // after a fresh open
};

std::vector<Kind> kinds(const TempDir& dir) {
  return {
      {"NTX",
       [&dir](Table& t, const char* tag, const char* expr) {
         // Each NTX is its own file named after the tag, so it has to be attached again after a
         // fresh open.
         t.createIndex(dir.file(std::string(tag) + ".NTX"), expr);
       },
       [&dir](Table& t) {
         t.addIndex(dir.file("BYNAME.NTX"));
         t.addIndex(dir.file("BYNUM.NTX"));
       }},
      {"CDX", [](Table& t, const char* tag, const char* expr) { t.createTag(tag, expr); }, [](Table&) {}},
  };
}

TEST(TableIndexTest, OrdersSeekAndStayUpToDate) {
  TempDir base;
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    const Kind kind = kinds(dir)[static_cast<size_t>(k)];
    SCOPED_TRACE(kind.name);
    const std::string path = makePeople(dir);
    {
      auto t = Table::open(path);
      kind.create(*t, "BYNAME", "UPPER(NAME)");
      kind.create(*t, "BYNUM", "NUM");
      EXPECT_EQ(t->orderCount(), 2u);
      // The order created last becomes the current one.
      EXPECT_EQ(t->orderName(), "BYNUM");
    }
    auto t = Table::open(path);
    kind.attach(*t);
    ASSERT_EQ(t->orderCount(), 2u);
    ASSERT_TRUE(t->setOrder("byname"));
    EXPECT_EQ(t->orderKey(), "UPPER(NAME)");
    EXPECT_EQ(walk(*t),
              (std::vector<std::string>{"Abel", "maier", "Marx", "Mayer", "Meier", "M\x81ller", "Schulz", "Zander"}));
    // Seeks on a character key find the first key that begins with the text.
    struct Seek {
      const char* text;
      bool soft;
      bool found;
      const char* at;  // "" for EOF
    };
    // "MA" finds the first key that begins with it (MAIER). A hard seek for a missing "MAZ" goes
    // to EOF, while a soft one stops on the next key (MEIER). A soft "ZZ" runs past the end. The
    // empty text matches the first key.
    const Seek seeks[] = {
        {"MA", false, true, "maier"},        {"MAY", false, true, "Mayer"}, {"MAZ", false, false, ""},
        {"MAZ", true, false, "Meier"},       {"ZZ", true, false, ""},       {"", false, true, "Abel"},
        {"M\x81", false, true, "M\x81ller"},
    };
    for (const auto& s : seeks) {
      SCOPED_TRACE(s.text);
      EXPECT_EQ(t->seek(s.text, s.soft), s.found);
      EXPECT_EQ(t->found(), s.found);
      EXPECT_EQ(trimmed(t->getString("NAME")), s.at);
      EXPECT_EQ(t->eof(), std::string(s.at).empty());
    }
    // A numeric key is sought exactly.
    t->setOrder(2);
    // In NUM order the records go 5, 10, 15, 20, 25, 30, 40, 50, so 25 is Marx and the next one is
    // Meier with 30.
    EXPECT_TRUE(t->seek(Value::numeric(25)));
    EXPECT_EQ(trimmed(t->getString("NAME")), "Marx");
    t->skip();
    EXPECT_EQ(trimmed(t->getString("NAME")), "Meier");
    EXPECT_FALSE(t->seek(Value::numeric(2)));
    EXPECT_TRUE(t->eof());
    // The soft seek for 26 misses but stops on the next key, 30.
    EXPECT_FALSE(t->seek(Value::numeric(26), true));
    EXPECT_EQ(trimmed(t->getString("NAME")), "Meier");

    // Append, replace and delete keep both orders in step.
    t->setOrder(1);
    ASSERT_TRUE(t->seek("SCHULZ"));
    ASSERT_TRUE(t->rlock());
    // A changed key field moves the record within the order, as the skip to Abel then shows.
    t->putField("NAME", Value::character("Aaron"));
    t->putField("NUM", Value::numeric(1));
    t->unlock();
    EXPECT_EQ(trimmed(t->getString("NAME")), "Aaron");
    t->skip();  // from the record's new place in the order
    EXPECT_EQ(trimmed(t->getString("NAME")), "Abel");
    t->appendBlank();
    t->putField("NAME", Value::character("Nagel"));
    t->putField("NUM", Value::numeric(35));
    t->unlock();
    ASSERT_TRUE(t->seek("MARX"));
    ASSERT_TRUE(t->rlock());
    t->deleteRecord();
    t->unlock();
    EXPECT_FALSE(t->seek("MARX"));
    t->appendBlank();  // a blank record stays blank
    t->unlock();
    for (int o : {1, 2}) {
      t->setOrder(o);
      // Ten records now exist; Marx is hidden, which leaves nine in each order.
      EXPECT_EQ(walk(*t), expected(*t, o == 1 ? upperName : numKey)) << "order " << o;
    }
    t->setHideDeleted(false);
    t->setOrder(1);
    EXPECT_TRUE(t->seek("MARX"));
    EXPECT_TRUE(t->deleted());
    // Eight people, Nagel and the blank record make ten once deleted records show.
    EXPECT_EQ(walk(*t).size(), 10u);
  }
}

TEST(TableIndexTest, StructuralCdxOpensWithItsTableOrNot) {
  TempDir dir;
  const std::string path = makePeople(dir);
  {
    auto t = Table::open(path, exclusiveUse());
    t->createTag("NAME", "UPPER(NAME)");
    t->createTag("DAY", "DAY", "NUM > 10", false, true);
  }
  // The header byte at offset 28 of the table reads 1 once the table has structural tags.
  EXPECT_EQ(readFile(path)[28], '\x01');
  EXPECT_TRUE(fileExists(dir.file("PEOPLE.CDX")));
  auto t = Table::open(path);
  EXPECT_TRUE(t->hasStructuralIndex());
  ASSERT_EQ(t->orderCount(), 2u);
  ASSERT_TRUE(t->setOrder("day"));
  // Descending dates, only NUM > 10.
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"Abel", "Schulz", "Marx", "Meier", "Mayer", "M\x81ller"}));
  EXPECT_TRUE(t->seek(Value::date(julianFromYmd(2003, 6, 1))));
  EXPECT_EQ(trimmed(t->getString("NAME")), "Marx");
  EXPECT_FALSE(t->seek(Value::date(julianFromYmd(1999, 6, 1))));  // maier and Zander are left out
  EXPECT_FALSE(t->setOrder("nope"));
  // With two orders, setOrder by name returns false for an unknown tag, while setOrder by number
  // throws past the last order.
  EXPECT_THROW(t->setOrder(3), DbfError);

  OpenOptions bare;
  bare.structuralIndex = false;
  auto plain = Table::open(path, bare);
  // Opened without its structural index, the table has no orders.
  EXPECT_EQ(plain->orderCount(), 0u);
  // A tag added to a table opened without its CDX joins the existing tags.
  plain.reset();
  t.reset();
  auto again = Table::open(path, [] {
    OpenOptions o;
    o.shared = false;
    o.structuralIndex = false;
    return o;
  }());
  again->createTag("NUM", "NUM");
  again.reset();
  // The new tag joined the two existing ones in the same CDX.
  EXPECT_EQ(Table::open(path)->orderCount(), 3u);
}

TEST(TableIndexTest, ATableCreatedOverAnotherReplacesItWhole) {
  TempDir dir;
  const std::string path = makePeople(dir);
  {
    auto t = Table::open(path, exclusiveUse());
    t->createTag("NAME", "UPPER(NAME)");
  }
  // Another case of the same name is the same table; its memo and structural index go with it.
  CreateOptions co;
  co.memo = MemoKind::kFpt;
  // The lower-case name finds the existing PEOPLE.DBF, and that file is replaced under its old
  // name.
  Table::create(dir.file("people.dbf"), {{"CODE", 'C', 4}, {"TEXT", 'M', 10}}, co);
  EXPECT_FALSE(fileExists(dir.file("people.dbf")));
  EXPECT_FALSE(fileExists(dir.file("PEOPLE.CDX")));
  auto t = Table::open(path);
  // The replacement has the new two-field structure, no records and no tags.
  EXPECT_EQ(t->fieldCount(), 2u);
  EXPECT_EQ(t->lastRec(), 0u);
  EXPECT_EQ(t->orderCount(), 0u);
  t->appendBlank();
  t->putString("TEXT", "neu");
  t->unlock();
  t->gotoRecord(1);
  EXPECT_EQ(t->getString("TEXT"), "neu");
  // Leftover files from the replace would carry ".~" in their names; none may remain.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
  }
}

TEST(TableIndexTest, ReindexRepairsAnIndexThatMissedChanges) {
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    const Kind kind = kinds(dir)[static_cast<size_t>(k)];
    SCOPED_TRACE(kind.name);
    const std::string path = makePeople(dir);
    {
      auto t = Table::open(path, exclusiveUse());
      kind.create(*t, "BYNAME", "UPPER(NAME)");
      kind.create(*t, "BYNUM", "NUM");
    }
    {
      OpenOptions bare = exclusiveUse();
      bare.structuralIndex = false;
      auto t = Table::open(path, bare);  // changes the indexes do not see
      t->gotoRecord(1);
      t->putField("NAME", Value::character("Zyx"));
      t->appendBlank();
      t->putField("NAME", Value::character("Adam"));
      t->putField("NUM", Value::numeric(7));
    }
    auto t = Table::open(path, exclusiveUse());
    kind.attach(*t);
    // reindex rebuilds each order from the table's current records.
    t->reindex();
    for (int o : {1, 2}) {
      t->setOrder(o);
      EXPECT_EQ(walk(*t), expected(*t, o == 1 ? upperName : numKey));
    }
    t->setOrder(1);
    EXPECT_TRUE(t->seek("ZYX"));
    // Record 1 was renamed to Zyx, so its old key must be gone.
    EXPECT_FALSE(t->seek("MEIER"));
    // zap also empties the indexes, and the later append is indexed again.
    t->zap();
    EXPECT_TRUE(walk(*t).empty());
    t->appendBlank();
    t->putField("NAME", Value::character("Neu"));
    t->setOrder(2);
    EXPECT_EQ(walk(*t), std::vector<std::string>{"Neu"});
  }
}

TEST(TableIndexTest, AnIndexWhoseKeyCannotBeComputedIsReadButNeverWritten) {
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    const Kind kind = kinds(dir)[static_cast<size_t>(k)];
    SCOPED_TRACE(kind.name);
    const std::string path = makePeople(dir);
    {
      auto t = Table::open(path, exclusiveUse());
      kind.create(*t, "BYNAME", "UPPER(NAME)");
      kind.create(*t, "BYNUM", "NUM");
    }
    // The expression in the file becomes one this engine does not know.
    const std::string indexFile = dir.file(k == 0 ? "BYNAME.NTX" : "PEOPLE.CDX");
    std::string bytes = readFile(indexFile);
    const size_t at = bytes.find("UPPER(NAME)");
    ASSERT_NE(at, std::string::npos);
    // Five bytes replace five, so the file keeps its length and layout.
    bytes.replace(at, 5, "QQQQQ");
    {
      File f(indexFile, File::Mode::kReadWrite);
      f.writeAt(0, bytes.data(), bytes.size());
    }
    const std::string tableBefore = readFile(path);
    auto t = Table::open(path);
    kind.attach(*t);
    ASSERT_TRUE(t->setOrder("BYNAME"));
    // The order can be read but not written, because its key expression cannot be evaluated.
    EXPECT_FALSE(t->orderWritable());
    EXPECT_TRUE(t->seek("MAY"));  // reading goes on
    EXPECT_EQ(trimmed(t->getString("NAME")), "Mayer");
    t->skip();
    EXPECT_EQ(trimmed(t->getString("NAME")), "Meier");
    ASSERT_TRUE(t->rlock());
    // Each of the three writes must fail with kEgReadOnly, and the message must name the
    // expression found in the file.
    for (int step = 0; step < 3; ++step) {
      try {
        if (step == 0) t->putField("NAME", Value::character("Wrong"));
        if (step == 1) t->appendBlank();
        if (step == 2) t->reindex();
        ADD_FAILURE() << "written in step " << step;
      } catch (const DbfError& e) {
        EXPECT_EQ(e.genCode(), kEgReadOnly);
        EXPECT_NE(std::string(e.what()).find("QQQQQ(NAME)"), std::string::npos) << e.what();
      }
    }
    t.reset();
    EXPECT_EQ(readFile(path), tableBefore);
    // Neither file was touched by the refused writes.
    EXPECT_EQ(readFile(indexFile), bytes);
  }
}

TEST(TableIndexTest, KeysTheFormatCannotHoldCreateNothing) {
  TempDir dir;
  const std::string path = dir.file("WIDE.DBF");
  Table::create(path, {{"A", 'C', 200}, {"B", 'C', 60}});
  auto t = Table::open(path, exclusiveUse());
  t->appendBlank();
  struct Case {
    bool cdx;
    const char* expr;
    int code;
  };
  // A+B is 200 + 60 = 260 bytes, too long for both kinds; A+LEFT(B,41) is 241 bytes, still too
  // long for a tag. The other cases fail on an unknown name or on syntax.
  const Case cases[] = {
      {false, "A+B", kEgLimit},    {true, "A+B", kEgLimit},     {true, "A+LEFT(B,41)", kEgLimit},
      {false, "NOSUCH", kEgNoVar}, {true, "UPPER(", kEgSyntax}, {false, "A+", kEgSyntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cdx ? "CDX " : "NTX ") + c.expr);
    try {
      if (c.cdx)
        t->createTag("T", c.expr);
      else
        t->createIndex(dir.file("T.NTX"), c.expr);
      ADD_FAILURE() << "created";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), c.code) << e.what();
    }
    // A refused create leaves no index file behind.
    EXPECT_FALSE(fileExists(dir.file("T.NTX")));
    EXPECT_FALSE(fileExists(dir.file("WIDE.CDX")));
  }
  // The byte at offset 28 stays 0, since no tag was created.
  EXPECT_EQ(readFile(path)[28], '\0');
  t->createTag("T", "A+LEFT(B,40)");  // 240 bytes fit
  EXPECT_EQ(t->orderCount(), 1u);
}

TEST(TableIndexTest, AnotherProcessSeesAppendsInIndexOrder) {
  TempDir dir;
  const std::string path = makePeople(dir);
  {
    auto t = Table::open(path, exclusiveUse());
    t->createIndex(dir.file("BYNAME.NTX"), "UPPER(NAME)");
  }
  auto reader = Table::open(path);
  // The name is given without extension and in lower case; the NTX file is still found, and it
  // becomes order 1.
  reader->setIndexes({dir.file("byname")});  // extension and case found
  EXPECT_EQ(reader->order(), 1);
  EXPECT_FALSE(reader->seek("OTTO"));
  // The writer is a separate open that appends through the same NTX; the reader sees the new key
  // without reopening.
  std::thread([&] {
    auto writer = Table::open(path);
    writer->addIndex(dir.file("BYNAME.NTX"));
    writer->appendBlank();
    writer->putField("NAME", Value::character("Otto"));
  }).join();
  EXPECT_TRUE(reader->seek("OTTO"));
  reader->skip();
  EXPECT_EQ(trimmed(reader->getString("NAME")), "Schulz");
  reader->goBottom();
  EXPECT_EQ(trimmed(reader->getString("NAME")), "Zander");
  // Eight people plus Otto make nine records.
  EXPECT_EQ(reader->lastRec(), 9u);
}

// Under exclusive use changed index pages wait in memory; an index that outgrows the page cache has
// them written while other held-back writes wait, and read back from the file. Keys of 250 bytes
// put two entries in an NTX page, so a few thousand records do it; a tag of 200 bytes fills a CDX
// node with two or three.
TEST(TableIndexTest, ExclusiveAppendsBeyondThePageCacheKeepEveryKey) {
  TempDir dir;
  const std::string path = dir.file("WIDE.DBF");
  Table::create(path, {{"ID", 'N', 8}, {"CODE", 'C', 250}});
  std::vector<std::string> codes;
  {
    auto t = Table::open(path, exclusiveUse());
    t->createIndex(dir.file("CODE.NTX"), "CODE");
    t->createTag("CODE", "LEFT(CODE,200)");
    for (int i = 1; i <= 24000; ++i) {
      t->appendBlank();
      // Each code is up to five digits plus 230 'x', so it never fills the 250-byte field.
      codes.push_back(std::to_string((i * 7919) % 24007) + std::string(230, 'x'));
      t->putField("ID", Value::numeric(i));
      t->putField("CODE", Value::character(codes.back()));
      // The unlock ends one run of held-back writes halfway through, so pages must survive across
      // runs.
      if (i == 12000) t->unlock();  // one run of changes ends in the middle
    }
  }
  std::vector<std::string> sorted = codes;
  // Codes are padded with blanks to 250 characters, as the C(250) field stores them, so the sorted
  // list matches both orders.
  for (auto& c : sorted) c.resize(250, ' ');
  std::sort(sorted.begin(), sorted.end());
  auto t = Table::open(path);
  t->addIndex(dir.file("CODE.NTX"));
  for (int n : {1, 2}) {
    t->setOrder(n);
    size_t i = 0;
    for (t->goTop(); !t->eof(); t->skip(), ++i) {
      ASSERT_LT(i, sorted.size());
      // Only the first 200 characters are compared, because the CDX tag keys on LEFT(CODE,200).
      ASSERT_EQ(t->getString("CODE").substr(0, 200), sorted[i].substr(0, 200)) << "order " << n << " entry " << i;
    }
    EXPECT_EQ(i, sorted.size()) << "order " << n;
  }
}

}  // namespace
}  // namespace platform::dbf

namespace platform::dbf {
namespace {

// A change written through with a visible commit is read at once by another opener, by its key, and
// costs no sync; a durable commit syncs the table and its index.
TEST(TableCommitTest, VisibleCommitsWriteThroughAndOnlyDurableOnesSync) {
  TempDir dir;
  const std::string path = makePeople(dir);
  const std::string ntx = dir.file("NAMES.NTX");
  {
    auto t = Table::open(path, exclusiveUse());
    t->createIndex(ntx, "UPPER(NAME)");
  }
  auto writer = Table::open(path);
  writer->setIndexes({ntx});
  // The fsync count is read before and after each commit to see whether it synced.
  const auto syncs = [] { return platform::file::callCount(platform::file::Call::kFsync); };
  const auto findIn = [&](const std::string& name) {
    // Each lookup opens afresh, so what it finds was read from the files.
    auto reader = Table::open(path, {});
    reader->setIndexes({ntx});
    return reader->seek(name) ? reader->recno() : 0U;
  };

  writer->gotoRecord(3);
  ASSERT_TRUE(writer->rlock());
  writer->putField("NAME", Value::character("Quast"));
  const uint64_t before = syncs();
  writer->commit(Commit::kVisible);
  // A visible commit writes through but makes no fsync call.
  EXPECT_EQ(syncs(), before);
  EXPECT_EQ(findIn("QUAST"), 3U);
  // The old key is gone from the index, not just joined by the new one.
  EXPECT_EQ(findIn("SCHULZ"), 0U);

  // The rlock from before is still held, so this second change needs no new lock.
  writer->putField("NAME", Value::character("Ruge"));
  writer->commit();
  EXPECT_GE(syncs(), before + 2);  // the table and its index file
  EXPECT_EQ(findIn("RUGE"), 3U);
  writer->unlock();
}

}  // namespace
}  // namespace platform::dbf
