// Visual FoxPro tables as python3-dbf writes them (binary integer, double, currency and date-time
// fields, nullable fields with their _NullFlags, an FPT memo, an autoincrement field): read, changed
// and appended to by us, and read back by python3-dbf and dbfread.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_test_util.h"

namespace platform::dbf {
namespace {

using testing::quote;
using testing::TempDir;

// Helper scripts are looked up in the testdata folder under the source directory.
std::string script(const std::string& name) { return testing::sourceDir() + "/platform/dbf/testdata/" + name; }

// The reader's name and the file path are passed to vfp_dump.py. A nonzero exit fails the test but
// still returns the lines, with the output in the message.
std::vector<std::string> dumpLines(const std::string& reader, const std::string& path) {
  std::string out;
  EXPECT_EQ(testing::run(
                "/usr/bin/python3 -W ignore " + quote(script("vfp_dump.py")) + " " + reader + " " + quote(path), out),
            0)
      << reader << ": " << out;
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at each newline; text after the last newline is dropped.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  return lines;
}

// Character fields keep their padding blanks, so trailing blanks are stripped before comparing.
std::string text(const Table& t, const char* name) {
  std::string s = t.getString(name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Marks a value null; putField and appendRecord then store a null rather than the value.
Value null(Value v) {
  v.null = true;
  return v;
}

TEST(VfpTableTest, TypesNullsAndAutoincrementRoundTripThroughIndependentReaders) {
  TempDir dir;
  const std::string path = dir.file("vfp.dbf");
  std::string out;
  ASSERT_EQ(testing::run("/usr/bin/python3 -W ignore " + quote(script("vfp_write.py")) + " " + quote(path), out), 0)
      << out;
  const int32_t may6 = julianFromYmd(2026, 5, 6);
  const int32_t dec15 = julianFromYmd(2026, 12, 15);
  {
    // The table is opened in its own scope, so it is destroyed before the Python readers open the
    // file.
    auto t = Table::open(path);
    EXPECT_EQ(t->header().version, 0x31);
    t->goTop();
    // The name is compared as raw code page 850 bytes; the readers at the end print the same name
    // as UTF-8.
    EXPECT_EQ(text(*t, "NAME"), "M\x81ller");
    EXPECT_EQ(t->getNumber("QTY"), 42);
    EXPECT_EQ(t->getNumber("AMT"), 12.3456);
    EXPECT_EQ(t->getField("AMT").decimals, 4);
    const Value when = t->getField("WHEN");
    EXPECT_EQ(when.type, Value::Type::kDate);
    EXPECT_EQ(when.julian, may6);
    // Worked number: ((13*60+14)*60+15)*1000+123 = 47,655,123 ms, which the dump shows as
    // 13:14:15.123.
    EXPECT_EQ(when.millis, ((13 * 60 + 14) * 60 + 15) * 1000 + 123);
    EXPECT_EQ(t->getString("NOTE"), "erste Notiz");
    EXPECT_EQ(t->getNumber("PRICE"), 1.5);
    EXPECT_EQ(t->getNumber("NUM"), 3.25);
    EXPECT_EQ(t->getDate("DAY"), may6);
    EXPECT_EQ(t->getNumber("ID"), 1);
    for (const char* f : {"NAME", "QTY", "AMT", "WHEN", "NOTE"}) EXPECT_FALSE(t->getField(f).null) << f;

    // Null fields read as the empty value of their type; a value written clears the null.
    t->skip();
    EXPECT_EQ(text(*t, "NAME"), "leer");
    for (const char* f : {"QTY", "AMT", "WHEN", "NOTE"}) EXPECT_TRUE(t->getField(f).null) << f;
    EXPECT_EQ(t->getNumber("QTY"), 0);
    EXPECT_EQ(t->getDate("WHEN"), 0);
    EXPECT_EQ(t->getString("NOTE"), "");
    EXPECT_FALSE(t->getField("PRICE").null);
    EXPECT_EQ(t->getNumber("PRICE"), -2.5);
    // Writes to an existing record are made under a record lock.
    ASSERT_TRUE(t->rlock());
    t->putField("QTY", Value::numeric(5));
    t->putField("NOTE", Value::character("zweite Notiz"));
    EXPECT_FALSE(t->getField("QTY").null);
    t->unlock();

    // Appends take the autoincrement field's next value; a null written makes the field null.
    t->appendRecord({{"NAME", Value::character("neu")},
                     {"QTY", Value::numeric(-7)},
                     {"AMT", Value::numeric(1234.5678)},
                     {"WHEN", Value::dateTime(dec15, ((12 * 60 + 34) * 60 + 56) * 1000 + 789)},
                     {"PRICE", Value::numeric(0.125)},
                     {"NUM", Value::numeric(9.5)},
                     {"DAY", Value::date(dec15)}});
    // The append leaves the new record current and locked, so NOTE goes to it and unlock follows.
    // ID is 3 because the script's two records hold 1 and 2.
    t->putField("NOTE", Value::character("dritte"));
    EXPECT_EQ(t->getNumber("ID"), 3);
    t->unlock();
    t->appendRecord({{"NAME", Value::character("vierte")}, {"QTY", null(Value::numeric(0))}});
    t->putField("AMT", null(Value::numeric(0)));
    t->unlock();
    // An explicit value for the autoincrement field is refused, both on append and on put.
    EXPECT_THROW(t->appendRecord({{"ID", Value::numeric(9)}}), DbfError);
    ASSERT_TRUE(t->rlock());
    EXPECT_THROW(t->putField("ID", Value::numeric(9)), DbfError);
    // 3e9 is beyond what QTY can hold, so the write throws.
    EXPECT_THROW(t->putField("QTY", Value::numeric(3e9)), DbfError);
    t->unlock();
    // Four records: the script's two and the two appends. The refused append added none.
    EXPECT_EQ(t->lastRec(), 4u);
  }
  // python3-dbf reads the null flags and prints NULL. The last line shows the autoincrement
  // counter after ID 4 was given.
  EXPECT_EQ(dumpLines("dbf", path),
            (std::vector<std::string>{
                "M\xC3\xBCller|42|12.3456|2026-05-06 13:14:15.123|erste Notiz|1.5|3.25|2026-05-06|1",
                "leer|5|NULL|NULL|zweite Notiz|-2.5|-1.0|NULL|2",
                "neu|-7|1234.5678|2026-12-15 12:34:56.789|dritte|0.125|9.5|2026-12-15|3",
                "vierte|NULL|NULL|NULL||0.0|NULL|NULL|4",
                "ID next=5 step=1",
            }));
  // dbfread does not read null flags: it shows what the field holds (an empty memo as None).
  EXPECT_EQ(dumpLines("dbfread", path),
            (std::vector<std::string>{
                "M\xC3\xBCller|42|12.3456|2026-05-06 13:14:15.123|erste Notiz|1.5|3.25|2026-05-06|1",
                "leer|5|0.0000|NULL|zweite Notiz|-2.5|-1.0|NULL|2",
                "neu|-7|1234.5678|2026-12-15 12:34:56.789|dritte|0.125|9.5|2026-12-15|3",
                "vierte|0|0.0000|NULL|NULL|0.0|NULL|NULL|4",
                "ID next=5 step=1",
            }));
}

// Null bits belong to the nullable fields only, in their order: NUM takes none, CNT bit 0, TXT bit 1.
TEST(VfpTableTest, NullBitsCountOnlyTheNullableFields) {
  // The script writes two records, with fields NUM, CNT and TXT.
  TempDir dir;
  const std::string path = dir.file("nulls.dbf");
  std::string out;
  ASSERT_EQ(testing::run("/usr/bin/python3 " + quote(script("vfp_nullbits.py")) + " " + quote(path), out), 0) << out;
  // Rereads the file on each call, so the null flags byte is checked as stored on disk after each
  // write.
  auto nullFlags = [&](uint32_t recno) {
    const std::string bytes = testing::readFile(path);
    return static_cast<int>(static_cast<uint8_t>(bytes.at(32 * 5 + 1 + 263 + (recno - 1) * 14 + 13)));
  };
  auto t = Table::open(path);
  t->goTop();
  EXPECT_EQ(t->getNumber("NUM"), 7);
  EXPECT_FALSE(t->getField("CNT").null);
  EXPECT_EQ(t->getNumber("CNT"), 5);
  EXPECT_TRUE(t->getField("TXT").null);
  ASSERT_TRUE(t->rlock());
  t->putField("TXT", Value::character("neu"));
  t->putField("CNT", null(Value::numeric(0)));
  t->unlock();
  // Record 1: nulling CNT sets bit 0 and writing TXT clears bit 1, giving 0x01.
  EXPECT_EQ(nullFlags(1), 0x01);
  t->skip();
  EXPECT_TRUE(t->getField("CNT").null);
  EXPECT_FALSE(t->getField("TXT").null);
  EXPECT_EQ(text(*t, "TXT"), "xyz");
  ASSERT_TRUE(t->rlock());
  t->putField("CNT", Value::numeric(9));
  t->unlock();
  // Record 2: writing 9 clears CNT's bit 0. TXT was not null, so the byte is 0x00.
  EXPECT_EQ(nullFlags(2), 0x00);
  // The appended record 3 sets only TXT's bit 1, giving 0x02. CNT is left unset and not null.
  t->appendRecord({{"NUM", Value::numeric(1)}, {"TXT", null(Value::character(""))}});
  t->unlock();
  EXPECT_EQ(nullFlags(3), 0x02);
  // The table is closed before dbfread opens the file.
  t->close();
  std::string read;
  ASSERT_EQ(testing::run("/usr/bin/python3 -c " +
                             quote("import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1]): print(list(r.values()))") +
                             " " + quote(path),
                         read),
            0)
      << read;
  // dbfread ignores null flags: the nulled CNT of record 1 shows 0, and the flags byte appears as
  // the last value.
  EXPECT_EQ(read,
            "[7, 0, 'neu', b'\\x01']\n"
            "[8, 9, 'xyz', b'\\x00']\n"
            "[1, 0, '', b'\\x02']\n");
}

}  // namespace
}  // namespace platform::dbf
