// The writer's small helpers: tokens, counting, colour values, times, file reading and running programs.
#include "output/pdf/text_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(Tokens, CountTokenAndPosition) {
  struct Case {
    std::string text;
    long count;
    long n;
    TokenResult token;
    long at;
  };
  const Case cases[] = {
      {"", 0, 1, 0L, 0},
      {" \t\r\n", 0, 1, 0L, 0},
      {"a b", 2, 3, 2L, 2},  // beyond the last token: the count
      {"  eins  zwei\r\ndrei", 3, 2, std::string("zwei"), 9},
      {std::string("x\0y", 3), 2, 2, std::string("y"), 3},
      {"a\x8a"
       "b\x8d"
       "c\x1a"
       "d",
       4, 4, std::string("d"), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.count, NUMTOKEN(c.text));
    EXPECT_EQ(c.token, TOKEN(c.text, kDefaultDelimiters, c.n));
    EXPECT_EQ(c.at, ATTOKEN(c.text, kDefaultDelimiters, c.n));
  }
  EXPECT_EQ(3, NUMTOKEN("a;b;;c", ";"));
  EXPECT_EQ(TokenResult(std::string("b")), TOKEN("a;b;;c", ";", 2));
}

TEST(Helpers, CountsColoursAndTimes) {
  EXPECT_EQ(2, NUMAT("aa", "aaa"));
  EXPECT_EQ(0, NUMAT("", "abc"));
  EXPECT_EQ(1, NUMAT("#pagenumber#", "x #pagenumber# y"));
  const std::pair<char, const char*> colours[] = {{'\0', "0.00"}, {'\xFF', "1.00"}, {'\x80', "0.50"}, {'\x40', "0.25"}};
  for (const auto& [c, text] : colours) EXPECT_EQ(text, CHR_RGB(c));
  const std::pair<const char*, const char*> times[] = {{"09:30:00", "09:30am"},
                                                       {"12:05:00", "12:05pm"},
                                                       {"13:05:00", " 1:05pm"},
                                                       {"23:59:59", "11:59pm"},
                                                       {"00:00:01", "00:00am"}};
  for (const auto& [in, out] : times) EXPECT_EQ(out, TIMEASAMPM(in)) << in;
}

TEST(Helpers, FilesAsTheyAre) {
  TestFolder dir;
  const std::string bytes("A\0B\r\n\x1a\xFF", 7);
  std::string file = dir.file("Data.BIN");
  writeFile(file, bytes);
  EXPECT_EQ(bytes, FILETOSTR(file));
  EXPECT_EQ(bytes, FILETOSTR(dir.file("data.bin")));  // names are found whatever their case
  EXPECT_EQ(7, FILESIZE(file));
  EXPECT_EQ("", FILETOSTR(dir.file("missing")));
  EXPECT_EQ("", FILETOSTR(dir.path()));  // a folder is no file
  EXPECT_EQ(0, FILESIZE(dir.file("missing")));
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c[3];
  ASSERT_EQ(3, ::read(fd, c, 3));
  EXPECT_EQ(3, FILEPOS(fd));
  ::close(fd);
}

TEST(Helpers, RunExternalWithoutShell) {
  TestFolder dir;
  std::string marker = dir.file("made by shell");
  EXPECT_TRUE(RUNEXTERNAL({"true"}));
  EXPECT_FALSE(RUNEXTERNAL({"false"}));
  EXPECT_FALSE(RUNEXTERNAL({dir.file("no such program")}));
  // A shell word in an argument stays an argument.
  EXPECT_TRUE(RUNEXTERNAL({"test", "-n", "$(touch '" + marker + "')"}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace output::pdf
