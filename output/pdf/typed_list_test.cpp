// Typed list files: exact bytes, round trips of nested lists, and damaged or foreign files.
#include "output/pdf/typed_list.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(TypedList, ExactBytesAndReadBack) {
  TestFolder dir;
  std::string file = dir.file("list.dat");
  ItemList list{true, "PDFBOX", 5.0};
  // The 20 bytes: list head A 03 00 (3), L 01 00 T (4), C 06 00 PDFBOX (9) and N 01 00 5 (4).
  EXPECT_EQ(20, ARRAY2FILE(file, list));
  EXPECT_EQ(std::string("A\x03\x00L\x01\x00TC\x06\x00PDFBOXN\x01\x00"
                        "5",
                        20),
            readFile(file));
  EXPECT_EQ(list, FILE2ARRAY(file));
}

TEST(TypedList, NestedValuesRoundTrip) {
  TestFolder dir;
  std::string file = dir.file("nested.dat");
  // Covers every value type, empty and nested lists, a negative number and, below, a 300-byte text
  // whose length needs the high byte.
  ItemList inner{"a", 2.475, false, ItemList{}, ItemList{-3, "b"}};
  ItemList list{ItemList{true, "PDFATSAY", "PDFATSAY1", "Text (1)", 3, 10, "R", false}, inner,
                base::Date::fromYmd(2026, 12, 14), std::string(300, 'x'), 0.5};
  ASSERT_GT(ARRAY2FILE(file, list), 0);
  EXPECT_EQ(list, FILE2ARRAY(file));
}

TEST(TypedList, LimitsDamagedAndForeignFiles) {
  TestFolder dir;
  std::string file = dir.file("long.dat");
  // Lengths are 16-bit: a longer text is cut to 32767 bytes rather than written with a wrapped length.
  ASSERT_GT(ARRAY2FILE(file, ItemList{std::string(40000, 'y'), "next"}), 0);
  ItemList back = FILE2ARRAY(file);
  ASSERT_EQ(2u, back.size());
  // Only the text is cut; the next element still reads back, so the stored length matched the
  // stored payload.
  EXPECT_EQ(32767u, back[0].text().size());
  EXPECT_EQ("next", back[1].text());

  struct Case {
    const char* name;
    std::string bytes;
    std::size_t elements;
  };
  // Expected counts: a first head of C gives nothing; a five-byte text holding two bytes leaves
  // nothing; a nine-byte text holding three after the logical leaves one; length 0xFFFF is -1 and
  // stops after the logical; an unknown U of length 0 still counts, giving two.
  const Case cases[] = {
      {"not a list",
       std::string("C\x03\x00"
                   "abc",
                   6),
       0},
      {"empty file", "", 0},
      {"cut in a payload",
       std::string("A\x02\x00"
                   "C\x05\x00"
                   "ab",
                   8),
       0},
      {"cut after one element",
       std::string("A\x03\x00L\x01\x00T"
                   "C\x09\x00"
                   "abc",
                   13),
       1},
      {"negative length", std::string("A\x02\x00L\x01\x00TC\xFF\xFF", 10), 1},
      {"unknown type",
       std::string("A\x02\x00U\x00\x00L\x01\x00"
                   "F",
                   10),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = dir.file("damaged.dat");
    writeFile(damaged, c.bytes);
    EXPECT_EQ(c.elements, FILE2ARRAY(damaged).size());
  }
  EXPECT_TRUE(FILE2ARRAY(dir.file("missing.dat")).empty());
  // A missing folder cannot hold the file, so ARRAY2FILE reports 0 bytes.
  EXPECT_EQ(0, ARRAY2FILE(dir.file("no/such/folder/x.dat"), ItemList{1}));
}

}  // namespace
}  // namespace output::pdf
