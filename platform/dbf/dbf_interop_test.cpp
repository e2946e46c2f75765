// Our files read by independent readers (python3-dbfread, python3-dbf, Perl's XBase), and their files
// read and changed by us.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_test_util.h"

namespace platform::dbf {
namespace {

using testing::quote;
using testing::TempDir;

// Reader names passed to dump: "perl" selects the Perl script, and the other two are handed to the
// Python script as its first argument.
const char* const kReaders[] = {"dbfread", "dbf", "perl"};

// The table as the reader shows it (see testdata/dbf_dump.py).
std::string dump(const std::string& reader, const std::string& path) {
  const std::string data = testing::sourceDir() + "/platform/dbf/testdata/";
  // run appends 2>&1, so anything a reader prints on stderr lands in the compared text; -W ignore
  // keeps Python warnings out of it.
  const std::string cmd =
      reader == "perl" ? "/usr/bin/perl " + quote(data + "dbf_dump.pl") + " " + quote(path)
                       : "/usr/bin/python3 -W ignore " + quote(data + "dbf_dump.py") + " " + reader + " " + quote(path);
  std::string out;
  const int rc = testing::run(cmd, out);
  // A failing reader is recorded, but its output is still returned, so the following comparison
  // shows the reader's message.
  EXPECT_EQ(rc, 0) << reader << ": " << out;
  return out;
}

void put(Table& t, const char* name, const std::string& text) { t.putField(name, Value::character(text)); }

// Forty CRLF-terminated lines: ten of 14 bytes (one-digit numbers) and thirty of 15, 590 bytes in
// all, long enough to outgrow the block of the short note it replaces.
const std::string kLongNote = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "Zeile " + std::to_string(i) + " \x84\x94\x81\xE1\r\n";
  return s;
}();

// The dump puts each record on one line, so the CR, LF and backslash of a memo must appear escaped
// in the expected text.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

TEST(DbfInteropTest, OurTablesAndMemosAreReadByIndependentReaders) {
  // Both memo formats run the same steps and must give the same dump.
  for (MemoKind kind : {MemoKind::kFpt, MemoKind::kDbt}) {
    SCOPED_TRACE(kind == MemoKind::kFpt ? "FPT" : "DBT");
    TempDir dir;
    const std::string path = dir.file("ours.dbf");
    CreateOptions co;
    co.memo = kind;
    Table::create(
        path,
        {{"NAME", 'C', 20}, {"QTY", 'N', 6}, {"PRICE", 'N', 10, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}},
        co);
    {
      auto t = Table::open(path);
      t->appendBlank();
      put(*t, "NAME", "M\x81ller");
      t->putField("QTY", Value::numeric(5));
      t->putField("PRICE", Value::numeric(12.5));
      t->putField("DAY", Value::date(julianFromYmd(2026, 12, 14)));
      t->putField("OK", Value::boolean(true));
      put(*t, "NOTE", "kurz");
      t->appendBlank();
      put(*t, "NAME", "Schmidt");
      t->putField("QTY", Value::numeric(-3));
      t->putField("PRICE", Value::numeric(0.25));
      put(*t, "NOTE", "alt");
      t->appendBlank();
      put(*t, "NAME", "Weg");
      put(*t, "NOTE", "gel\x94scht");
      t->deleteRecord();
      t->unlock();
      // The first memo grows out of its block, the second shrinks in place.
      t->gotoRecord(1);
      // Each change to an existing record is made under its own record lock, taken after moving
      // onto the record.
      ASSERT_TRUE(t->rlock());
      put(*t, "NOTE", kLongNote);
      t->gotoRecord(2);
      ASSERT_TRUE(t->rlock());
      // The empty note reads back as an empty field, like Schmidt's blank DAY and OK.
      put(*t, "NOTE", "");
      t->unlock();
    }
    // Every numeric is shown with two decimals, even QTY, which has none; the deleted record is
    // marked with a leading asterisk.
    const std::string expected =
        "M\x81ller|5.00|12.50|20261214|T|" + escaped(kLongNote) + "\nSchmidt|-3.00|0.25|||\n*Weg|||||gel\x94scht\n";
    for (const char* reader : kReaders) {
      SCOPED_TRACE(reader);
      EXPECT_EQ(dump(reader, path), expected);
    }
  }
}

// Wide numeric fields keep every digit, rounded half away from zero, as the readers find them.
TEST(DbfInteropTest, WideNumbersAreStoredDigitForDigit) {
  TempDir dir;
  const std::string path = dir.file("numbers.dbf");
  // D is five characters wide with two decimals, so it holds at most 99.99.
  Table::create(path, {{"A", 'N', 18, 2}, {"B", 'N', 20, 2}, {"C", 'N', 17, 2}, {"D", 'N', 5, 2}});
  {
    auto t = Table::open(path);
    t->appendBlank();
    t->putField("A", Value::numeric(123456789012345.67));
    // 12345678901234.125 is exact in a double, so it is a true halfway case: it is stored as .13,
    // and the negative one as -.13.
    t->putField("B", Value::numeric(12345678901234.125));
    // The nearest double to 99999999999999.99 is 99999999999999.984375 (doubles are 1/64 apart at
    // this size), which rounds to .98.
    t->putField("C", Value::numeric(99999999999999.99));
    t->putField("D", Value::numeric(0.005));
    t->appendBlank();
    t->putField("A", Value::numeric(-12345678901234.12));
    t->putField("B", Value::numeric(-12345678901234.125));
    t->putField("C", Value::numeric(-9999999999999.99));
    t->putField("D", Value::numeric(-0.005));
    // After the throw, D still holds -0.01, as the second row of both expected outputs shows.
    EXPECT_THROW(t->putField("D", Value::numeric(99.995)), DbfError);
    t->unlock();
  }
  const std::string data = testing::sourceDir() + "/platform/dbf/testdata/";
  const auto read = [&](const char* reader) {
    std::string out;
    const int rc = testing::run(
        "/usr/bin/python3 -W ignore " + quote(data + "dbf_numbers.py") + " " + reader + " " + quote(path), out);
    EXPECT_EQ(rc, 0) << reader << ": " << out;
    return out;
  };
  // dbfread keeps the full field width, so B (20) and D (5) show leading spaces; A and C fill
  // their widths exactly.
  EXPECT_EQ(read("dbfread"),
            "123456789012345.67|   12345678901234.13|99999999999999.98| 0.01\n"
            "-12345678901234.12|  -12345678901234.13|-9999999999999.99|-0.01\n");
  EXPECT_EQ(read("dbf"),
            "123456789012345.67|12345678901234.13|99999999999999.98|0.01\n"
            "-12345678901234.12|-12345678901234.13|-9999999999999.99|-0.01\n");
}

TEST(DbfInteropTest, TablesOthersWroteAreReadAndChangedByUs) {
  struct Writer {
    const char* name;
    std::string command;  // the table path is appended
    // The version byte the writer is expected to put in byte 0, as read back through header().
    uint8_t version;
  };
  const std::string data = testing::sourceDir() + "/platform/dbf/testdata/";
  const Writer writers[] = {
      {"python3-dbf dBase III", "/usr/bin/python3 -W ignore " + quote(data + "dbf_write.py") + " db3 ", 0x83},
      {"python3-dbf FoxPro", "/usr/bin/python3 -W ignore " + quote(data + "dbf_write.py") + " fp ", 0xF5},
      {"Perl XBase", "/usr/bin/perl " + quote(data + "dbf_write.pl") + " ", 0x83},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string path = dir.file("theirs.dbf");
    std::string out;
    ASSERT_EQ(testing::run(w.command + quote(path), out), 0) << out;
    {
      auto t = Table::open(path);
      EXPECT_EQ(t->header().version, w.version);
      // The count includes the deleted third record.
      EXPECT_EQ(t->lastRec(), 3u);
      // Six bytes of name plus 14 spaces: the writers' NAME field is 20 characters wide.
      EXPECT_EQ(t->getString("NAME"), "M\x81ller" + std::string(14, ' '));
      EXPECT_EQ(t->getNumber("QTY"), 5);
      EXPECT_DOUBLE_EQ(t->getNumber("PRICE"), 12.5);
      EXPECT_EQ(t->getDate("DAY"), julianFromYmd(2026, 12, 14));
      EXPECT_TRUE(t->getLogical("OK"));
      EXPECT_EQ(t->getString("NOTE"), "Notiz \x84\x94\x81\r\nzweite Zeile");
      t->skip();
      EXPECT_EQ(t->getNumber("QTY"), -3);
      EXPECT_EQ(t->getDate("DAY"), 0);
      EXPECT_EQ(t->getString("NOTE"), "");
      t->skip();
      EXPECT_TRUE(t->eof());  // the third one is deleted
      // gotoRecord still reaches the deleted record that skip passed over.
      t->gotoRecord(3);
      EXPECT_TRUE(t->deleted());
      EXPECT_EQ(t->getString("NOTE"), "gel\x94scht");

      t->gotoRecord(1);
      ASSERT_TRUE(t->rlock());
      put(*t, "NAME", "Meyer");
      put(*t, "NOTE", kLongNote);
      t->gotoRecord(2);
      ASSERT_TRUE(t->rlock());
      t->putField("QTY", Value::numeric(42));
      // A date of 0 clears the field; the expected dump shows Schmidt's DAY empty.
      t->putField("DAY", Value::date(0));
      put(*t, "NOTE", "neu");
      t->appendBlank();
      put(*t, "NAME", "Angeh\x84ngt");
      t->putField("PRICE", Value::numeric(-99.99));
      t->putField("DAY", Value::date(julianFromYmd(1960, 1, 1)));
      put(*t, "NOTE", "vier");
      t->unlock();
    }
    // The deleted record comes after the appended fourth one here; its numbers, date and false
    // flag are the writer's values, left untouched by us.
    const std::string expected = "Meyer|5.00|12.50|20261214|T|" + escaped(kLongNote) +
                                 "\nSchmidt|42.00|0.25||F|neu\nAngeh\x84ngt||-99.99|19600101||vier\n"
                                 "*Weg|1.00|1.00|19990131|F|gel\x94scht\n";
    for (const char* reader : kReaders) {
      SCOPED_TRACE(reader);
      std::string got = dump(reader, path);
      // Readers differ on a blank numeric field: empty or 0.
      const std::string zero = "Angeh\x84ngt|0.00|";
      // Only the appended record, whose QTY was never set, can show 0.00; the replacement turns
      // that form into the empty one.
      if (got.find(zero) != std::string::npos) got.replace(got.find(zero), zero.size(), "Angeh\x84ngt||");
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(DbfInteropTest, PerlWalksOurIndexesInOurOrder) {
  TempDir dir;
  const std::string path = dir.file("PEOPLE.DBF");
  Table::create(path, {{"NAME", 'C', 12}, {"NUM", 'N', 6}});
  std::vector<std::string> ours;
  {
    OpenOptions o;
    o.shared = false;
    auto t = Table::open(path, o);
    const char* names[] = {"Meier", "Abel", "Schulz", "Mayer", "Zander", "Marx", "Otto", "Berg"};
    // Forty rounds of 8 names give 320 records, and round % 7 repeats each key up to six times
    // (Meier0 in rounds 0, 7, 14, 21, 28 and 35), so Perl must also order duplicates as we do.
    for (int round = 0; round < 40; ++round) {  // enough keys for several index pages
      for (const char* n : names) {
        t->appendBlank();
        put(*t, "NAME", std::string(n) + std::to_string(round % 7));
        t->putField("NUM", Value::numeric(round));
      }
    }
    t->createIndex(dir.file("BYNAME.NTX"), "NAME");
    t->createTag("BYNAME", "NAME");
    t->gotoRecord(3);
    t->deleteRecord();  // still in the index; Perl, like us, passes over it
    for (t->goTop(); !t->eof(); t->skip()) {
      std::string n = t->getString("NAME");
      while (!n.empty() && n.back() == ' ') n.pop_back();
      ours.push_back(n);
    }
  }
  std::string expected;
  for (const auto& n : ours) expected += n + "\n";
  const std::string script = testing::sourceDir() + "/platform/dbf/testdata/dbf_dump.pl";
  for (const char* index : {"BYNAME.NTX", "PEOPLE.CDX"}) {
    SCOPED_TRACE(index);
    std::string out;
    // The CDX file can hold several tags, so the script is told which one to walk; the NTX file
    // holds a single order.
    const std::string tag = std::string(index) == "PEOPLE.CDX" ? " BYNAME" : "";
    EXPECT_EQ(
        testing::run("/usr/bin/perl " + quote(script) + " " + quote(path) + " " + quote(dir.file(index)) + tag, out),
        0);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace platform::dbf
