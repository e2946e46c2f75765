// The file formats at byte level: headers that do not add up, field conversions, memo files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/dbf/dbf_field.h"
#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/julian.h"
#include "platform/dbf/memo.h"
#include "platform/dbf/os_file.h"
#include "platform/dbf/table.h"

namespace platform::dbf {
namespace {

using testing::readFile;
using testing::TempDir;

// Puts bytes at offset 0 of a file opened in create mode. The tests use it to plant a modified
// image of a table or memo file.
void writeBytes(const std::string& path, const std::string& bytes) {
  File f(path, File::Mode::kCreate);
  f.writeAt(0, bytes.data(), bytes.size());
}

// Makes a table of C10, N8,2 and D8, so a record is 27 bytes and the header 129, holding one
// record with NAME "ABC". The inner scope drops the table before the path is returned, so callers
// read the file after the table is closed.
std::string validTable(const TempDir& dir) {
  const std::string path = dir.file("T.DBF");
  Table::create(path, {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8, 0}});
  {
    OpenOptions exclusive;
    exclusive.shared = false;
    auto t = Table::open(path, exclusive);
    t->appendBlank();
    t->putField("NAME", Value::character("ABC"));
  }
  return path;
}

TEST(DbfHeaderTest, CreatedHeaderIsBitExact) {
  TempDir dir;
  const std::string path = validTable(dir);
  const std::string b = readFile(path);
  // Header 32, three descriptors of 32, terminator 1, one record of 27 and one end-of-file byte:
  // 257 in all.
  ASSERT_EQ(b.size(), 32u + 3 * 32 + 1 + 27 + 1);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x03);
  EXPECT_EQ(static_cast<uint8_t>(b[4]), 1);  // record count
  EXPECT_EQ(static_cast<uint8_t>(b[8]) | (static_cast<uint8_t>(b[9]) << 8), 32 + 3 * 32 + 1);
  // A record length of 27 fits in one byte, so the high byte at 11 is left unchecked.
  EXPECT_EQ(static_cast<uint8_t>(b[10]), 1 + 10 + 8 + 8);
  EXPECT_EQ(b.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(b[32 + 11], 'C');
  // The first descriptor starts at 32 and the second at 64; within a descriptor, byte 16 is the
  // length and byte 17 the decimals.
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 16]), 10);
  EXPECT_EQ(b[64 + 11], 'N');
  EXPECT_EQ(static_cast<uint8_t>(b[64 + 17]), 2);
  EXPECT_EQ(b[128], '\x0D');
  // Deletion flag blank, "ABC" padded to 10, then AMOUNT and DAY left as blanks, not as "0.00" or
  // a date: 1 + 3 + 23 = 27.
  EXPECT_EQ(b.substr(129, 27), " ABC" + std::string(23, ' '));
  EXPECT_EQ(b.back(), '\x1A');
}

// The date of the last change comes from the clock the table is given, on creation and on every
// change, both shared (written through) and exclusive (written with the record count).
TEST(DbfHeaderTest, DateOfLastChangeComesFromTheClock) {
  TempDir dir;
  const std::string path = dir.file("T.DBF");
  platform::clock::TestClock clock({2031, 2, 3, 10, 0, 0});
  CreateOptions create;
  create.clock = &clock;
  Table::create(path, {{"NAME", 'C', 10, 0}}, create);
  // Bytes 1 to 3 hold the year as an offset from 1900, then the month and the day.
  auto date = [&] {
    const std::string b = readFile(path);
    return std::to_string(1900 + static_cast<uint8_t>(b[1])) + "-" + std::to_string(b[2]) + "-" + std::to_string(b[3]);
  };
  EXPECT_EQ(date(), "2031-2-3");
  // Each mode gets its own year, so the check proves that both the shared and the exclusive path
  // stamp the date. close comes before the file is read.
  for (const bool shared : {true, false}) {
    clock.set({shared ? 2032 : 2033, 12, 31, 23, 59, 59});
    OpenOptions o;
    o.shared = shared;
    o.clock = &clock;
    auto t = Table::open(path, o);
    t->appendBlank();
    t->putField("NAME", Value::character("X"));
    t->close();
    EXPECT_EQ(date(), std::string(shared ? "2032" : "2033") + "-12-31");
  }
}

// Each case patches one spot in validTable's image. Opening must then fail with kEgCorruption,
// name the path, and leave the file byte for byte as planted.
TEST(DbfHeaderTest, CorruptHeadersAreRefusedWithoutWriting) {
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;  // written at offset; empty: cut the file to offset
  };
  // 0x41 is 65: it passes parseFixed's minimum but falls short of the 129 that three descriptors
  // need. 0x1D is 29 against a real record length of 27. The count 0x2710 is 10000 records where
  // the file holds one.
  const Case cases[] = {
      {"unknown version", 0, "\x44"},
      {"record length does not add up", 10, "\x1D"},
      {"header length below the descriptors", 8, std::string("\x41\x00", 2)},
      {"no terminator", 128, "X"},
      {"field of length 0", 32 + 16, std::string("\x00", 1)},
      {"unknown field type", 32 + 11, "X"},
      {"decimals not below the width", 64 + 17, "\x08"},
      {"date field of length 9", 96 + 16, "\x09"},
      {"record count beyond the file", 4, std::string("\x10\x27\x00\x00", 4)},
      {"file shorter than a header", 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = validTable(dir);
    std::string b = readFile(path);
    // An empty bytes string cuts the file, so the expected image at the end is the shortened one.
    if (c.bytes.empty())
      b.resize(c.offset);
    else
      b.replace(c.offset, c.bytes.size(), c.bytes);
    writeBytes(path, b);
    try {
      Table::open(path);
      ADD_FAILURE() << "opened";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), kEgCorruption) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    EXPECT_EQ(readFile(path), b);
  }
}

TEST(DbfHeaderTest, InvalidFieldListsCreateNothing) {
  // Refused in order: no fields, a leading digit, "name" duplicating NAME after upper-casing, 12
  // characters, C0, C255, N5,4 with no room left for the point, N21, an unsupported G, and M.
  const std::vector<std::vector<FieldDef>> lists = {
      {},
      {{"1BAD", 'C', 5, 0}},
      {{"NAME", 'C', 5, 0}, {"name", 'N', 5, 0}},
      {{"TOOLONGNAME1", 'C', 5, 0}},
      {{"NAME", 'C', 0, 0}},
      {{"NAME", 'C', 255, 0}},
      {{"NUM", 'N', 5, 4}},
      {{"NUM", 'N', 21, 0}},
      {{"PIC", 'G', 10, 0}},
      {{"TEXT", 'M', 10, 0}},  // memo field without a memo format
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    CreateOptions options;
    // Only the last list is created with the memo format set to none.
    if (i + 1 == lists.size()) options.memo = MemoKind::kNone;
    EXPECT_THROW(Table::create(dir.file("X.DBF"), lists[i], options), DbfError);
    EXPECT_FALSE(fileExists(dir.file("X.DBF")));
  }
}

TEST(DbfFieldTest, ValuesAreStoredAsXbaseWritesThem) {
  // Plain sizes in the table, the field made in the loop: a string member in each case makes g++ 12
  // at -O3 warn of uninitialised use in the array's clean-up.
  struct Shape {
    char type;
    int length;
    int decimals = 0;
  };
  struct Case {
    Shape shape;
    Value value;
    const char* stored;  // nullptr: refused with the code below
    int code;
  };
  // Character text is cut or padded with blanks, and high bytes are stored unchanged. Numbers
  // round half away from zero, and -0.001 becomes 0.00 with no sign. -10.5 needs "-10.50", 6
  // characters for a width of 5. A date of 0 is stored as blanks.
  const Case cases[] = {
      {{'C', 5}, Value::character("ab"), "ab   ", 0},
      {{'C', 3}, Value::character("abcdef"), "abc", 0},
      {{'C', 3}, Value::character("\x84\x94\x81"), "\x84\x94\x81", 0},
      {{'N', 8, 2}, Value::numeric(12.345), "   12.35", 0},
      {{'N', 8, 2}, Value::numeric(-1.005), "   -1.01", 0},
      {{'N', 6, 2}, Value::numeric(2.675), "  2.68", 0},  // ROUND's rule, not printf's 2.67
      {{'N', 6, 2}, Value::numeric(0.335), "  0.34", 0},
      {{'N', 6, 2}, Value::numeric(-0.005), " -0.01", 0},
      {{'N', 7, 2}, Value::numeric(9999.994), "9999.99", 0},
      {{'N', 7, 2}, Value::numeric(9999.995), nullptr, kEgDataWidth},  // rounds to 10000.00
      {{'N', 5, 0}, Value::numeric(-3), "   -3", 0},
      {{'N', 6, 2}, Value::numeric(-0.001), "  0.00", 0},
      {{'N', 3, 0}, Value::numeric(999), "999", 0},
      {{'N', 3, 0}, Value::numeric(1000), nullptr, kEgDataWidth},
      {{'N', 5, 2}, Value::numeric(-10.5), nullptr, kEgDataWidth},
      {{'F', 10, 3}, Value::numeric(3.14159), "     3.142", 0},
      {{'D', 8}, Value::date(julianFromYmd(2026, 12, 14)), "20261214", 0},
      {{'D', 8}, Value::date(0), "        ", 0},
      {{'L', 1}, Value::boolean(true), "T", 0},
      {{'L', 1}, Value::boolean(false), "F", 0},
      {{'C', 5}, Value::numeric(1), nullptr, kEgDataType},
      {{'N', 5}, Value::character("1"), nullptr, kEgDataType},
      {{'D', 8}, Value::character("20260101"), nullptr, kEgDataType},
      {{'L', 1}, Value::numeric(1), nullptr, kEgDataType},
  };
  for (const auto& c : cases) {
    // The field's name is just its type letter.
    const FieldDef field{std::string(1, c.shape.type), c.shape.type, c.shape.length, c.shape.decimals};
    SCOPED_TRACE(std::string(1, field.type) + " " + (c.stored ? c.stored : "refused"));
    // The '#' filler shows any byte that encodeField touched, including on the refused paths.
    std::string raw(static_cast<size_t>(field.length), '#');
    if (c.stored) {
      encodeField(field, c.value, raw.data());
      EXPECT_EQ(raw, c.stored);
      const Value back = decodeField(field, raw.data());
      // Only the type is compared, since text cut to the width or rounding can change the value
      // itself.
      EXPECT_EQ(back.type, c.value.type);
    } else {
      try {
        encodeField(field, c.value, raw.data());
        ADD_FAILURE() << "stored " << raw;
      } catch (const DbfError& e) {
        EXPECT_EQ(e.genCode(), c.code);
      }
      EXPECT_EQ(raw, std::string(raw.size(), '#'));  // untouched
    }
  }
}

// A numeric field stores every digit it has room for, rounded half away from zero on the value as
// written; only a value that does not fit its width is refused.
TEST(DbfFieldTest, NumbersKeepEveryDigitTheFieldHolds) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* stored;  // nullptr: refused
  };
  // Refusals follow the width: 9999999.995 rounds to 10000000.00, 11 characters in 10;
  // 123456789012345.67 needs 18 characters, not 17; 1e15 has 16 digits against a width of 15.
  const Case cases[] = {
      {123456789012345.67, 18, 2, "123456789012345.67"},
      {12345678901234.125, 20, 2, "   12345678901234.13"},
      {-12345678901234.125, 20, 2, "  -12345678901234.13"},
      {99999999999999.99, 17, 2, "99999999999999.98"},  // the nearest double is ...984375
      {0.005, 5, 2, " 0.01"},
      {-0.005, 5, 2, "-0.01"},
      {-2.675, 6, 2, " -2.68"},
      {-1.005, 5, 2, "-1.01"},
      {-12345.5, 6, 0, "-12346"},
      {-0.004, 5, 2, " 0.00"},
      {99.99, 5, 2, "99.99"},
      {99.995, 5, 2, nullptr},  // 100.00
      {100, 5, 2, nullptr},
      {-9.99, 5, 2, "-9.99"},
      {-10, 5, 2, nullptr},
      {9999999.99, 10, 2, "9999999.99"},
      {9999999.995, 10, 2, nullptr},
      {99999999.99, 10, 2, nullptr},
      {999999999999.99, 15, 2, "999999999999.99"},
      {9999999999999.99, 15, 2, nullptr},
      {123456789012345.67, 17, 2, nullptr},
      {999999999999999, 15, 0, "999999999999999"},
      {1e15, 15, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " N" + std::to_string(c.width) + "," + std::to_string(c.decimals));
    const FieldDef field{"N", 'N', c.width, c.decimals};
    std::string raw(static_cast<size_t>(c.width), '#');
    std::string text;
    // formatNumericField and encodeField must agree: the text succeeds exactly when a stored form
    // is listed, and the same bytes then appear in the field.
    EXPECT_EQ(formatNumericField(c.value, c.width, c.decimals, text), c.stored != nullptr);
    if (c.stored) {
      EXPECT_EQ(text, c.stored);
      encodeField(field, Value::numeric(c.value), raw.data());
      EXPECT_EQ(raw, c.stored);
      // The stored text reads back as the same double as the written digits.
      EXPECT_EQ(decodeField(field, raw.data()).number, std::strtod(c.stored, nullptr));
    } else {
      try {
        encodeField(field, Value::numeric(c.value), raw.data());
        ADD_FAILURE() << "stored " << raw;
      } catch (const DbfError& e) {
        EXPECT_EQ(e.genCode(), kEgDataWidth);
      }
      EXPECT_EQ(raw, std::string(raw.size(), '#'));
    }
  }
}

TEST(DbfFieldTest, StoredTextIsReadLeniently) {
  const FieldDef n{"N", 'N', 7, 2};
  const FieldDef l{"L", 'L', 1};
  const FieldDef d{"D", 'D', 8};
  // Blanks, asterisks and trailing blanks after a number read without error. A malformed number
  // reads as 0 and the field's width and decimals travel with the value.
  EXPECT_DOUBLE_EQ(decodeField(n, "  12.50").number, 12.5);
  EXPECT_DOUBLE_EQ(decodeField(n, "       ").number, 0);
  EXPECT_DOUBLE_EQ(decodeField(n, "*******").number, 0);
  EXPECT_DOUBLE_EQ(decodeField(n, "-7     ").number, -7);
  EXPECT_EQ(decodeField(n, "  12.50").width, 7);
  EXPECT_EQ(decodeField(n, "  12.50").decimals, 2);
  // Only y and t, in either case as shown, read true; any other byte, even a blank, reads false.
  EXPECT_TRUE(decodeField(l, "y").logical);
  EXPECT_TRUE(decodeField(l, "t").logical);
  EXPECT_FALSE(decodeField(l, "?").logical);
  EXPECT_FALSE(decodeField(l, " ").logical);
  EXPECT_EQ(decodeField(d, "        ").julian, 0);
  EXPECT_EQ(decodeField(d, "20240229").julian, julianFromYmd(2024, 2, 29));
  // A date that does not exist, such as 29 February 2023, reads as julian 0, the same as a blank
  // date.
  EXPECT_EQ(decodeField(d, "20230229").julian, 0);
}

TEST(MemoFileTest, TextsRoundTripAndReuseTheirBlocks) {
  for (MemoKind kind : {MemoKind::kFpt, MemoKind::kDbt}) {
    SCOPED_TRACE(kind == MemoKind::kFpt ? "FPT" : "DBT");
    TempDir dir;
    const std::string path = dir.file(kind == MemoKind::kFpt ? "M.FPT" : "M.DBT");
    auto m = MemoFile::create(path, kind, LockLayout{});
    const uint32_t bs = m->blockSize();
    // A memo block is 64 bytes in FPT and 512 in DBT.
    EXPECT_EQ(bs, kind == MemoKind::kFpt ? 64u : 512u);
    // Lengths sit around one block's room: as the byte checks below show, an FPT text carries an
    // 8-byte prefix and a DBT text is followed by two 0x1A bytes. The text with CR LF and high
    // bytes must come back unchanged.
    const std::string texts[] = {"x", std::string(bs - 8, 'a'), std::string(bs - 2, 'b'), std::string(3 * bs + 5, 'c'),
                                 "line 1\r\nline 2 \x84\x94\x81"};
    std::vector<uint32_t> blocks;
    for (const auto& t : texts) blocks.push_back(m->write(t, 0));
    // The first text lands right after the 512-byte file header: block 8 for FPT and block 1 for
    // DBT.
    EXPECT_EQ(blocks[0], 512 / bs);
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GT(blocks[i], blocks[i - 1]);
    // A second handle opened on the path reads the same texts back from disk.
    auto again = MemoFile::open(path, kind, true, LockLayout{});
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(again->read(blocks[i]), texts[i]);
    // Writing an empty text returns block 0, meaning no memo, and reading block 0 gives an empty
    // text.
    EXPECT_EQ(m->write("", blocks[0]), 0u);
    EXPECT_EQ(m->read(0), "");
    // A shorter text stays in place, a longer one moves to the end.
    EXPECT_EQ(m->write("short", blocks[3]), blocks[3]);
    EXPECT_EQ(m->read(blocks[3]), "short");
    const uint32_t moved = m->write(std::string(2 * bs, 'd'), blocks[0]);
    EXPECT_GT(moved, blocks.back());
    EXPECT_EQ(m->read(moved), std::string(2 * bs, 'd'));
    EXPECT_EQ(m->read(blocks[1]), texts[1]);  // neighbours untouched

    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size() % bs, 0u);
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    // The header's first word is the next free block, big-endian in FPT and little-endian in DBT.
    // Multiplied by the block size, it must equal the file size.
    const uint32_t next = kind == MemoKind::kFpt ? (h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3])
                                                 : (h[0] | h[1] << 8 | h[2] << 16 | h[3] << 24);
    EXPECT_EQ(static_cast<uint64_t>(next) * bs, bytes.size());
    if (kind == MemoKind::kFpt) {
      EXPECT_EQ((h[6] << 8) | h[7], 64);
      // The FPT block starts with two big-endian words, 1 and the length 1, then the text "x".
      EXPECT_EQ(bytes.substr(static_cast<size_t>(blocks[0]) * bs, 9), std::string("\0\0\0\1\0\0\0\1x", 9));
    } else {
      EXPECT_EQ(bytes.substr(static_cast<size_t>(blocks[0]) * bs, 3), "x\x1A\x1A");
    }
    // A block number past the end of the file is refused rather than read.
    EXPECT_THROW(m->read(static_cast<uint32_t>(bytes.size() / bs + 10)), DbfError);
  }
}

TEST(MemoFileTest, BrokenBlocksAreReportedNotFollowed) {
  TempDir dir;
  const std::string path = dir.file("M.FPT");
  auto m = MemoFile::create(path, MemoKind::kFpt, LockLayout{});
  const uint32_t b = m->write("hello", 0);
  std::string bytes = readFile(path);
  // This byte is the top byte of the FPT length word in the block, so the stated length becomes
  // far larger than the file.
  bytes[static_cast<size_t>(b) * 64 + 4] = '\x7F';  // length far beyond the file
  writeBytes(path, bytes);
  auto broken = MemoFile::open(path, MemoKind::kFpt, false, LockLayout{});
  EXPECT_THROW(broken->read(b), DbfError);
  // Block 1 lies inside the 512-byte header, which covers FPT blocks 0 to 7.
  EXPECT_THROW(broken->read(1), DbfError);  // inside the header
  // A broken memo is not overwritten in place.
  EXPECT_NE(broken->write("new", b), b);
}

}  // namespace
}  // namespace platform::dbf
