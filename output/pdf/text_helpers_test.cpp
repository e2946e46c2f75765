// The writer's own small helpers: colour values, times, file positions and sizes.
#include "output/pdf/text_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(Helpers, ColoursAndTimes) {
  // Each value is the byte over 255 to two places: 0x40 is 64 / 255 = 0.251, hence "0.25".
  const std::pair<char, const char*> colours[] = {{'\0', "0.00"}, {'\xFF', "1.00"}, {'\x80', "0.50"}, {'\x40', "0.25"}};
  for (const auto& [c, text] : colours) EXPECT_EQ(text, CHR_RGB(c));
  const std::pair<const char*, const char*> times[] = {{"09:30:00", "09:30am"},
                                                       {"12:05:00", "12:05pm"},
                                                       {"13:05:00", " 1:05pm"},
                                                       {"23:59:59", "11:59pm"},
                                                       {"00:00:01", "00:00am"}};
  for (const auto& [in, out] : times) EXPECT_EQ(out, TIMEASAMPM(in)) << in;
}

TEST(Helpers, FileSizeAndPosition) {
  TestFolder dir;
  // The bytes include a NUL, CR LF, 0x1A and 0xFF, so the size must count raw bytes with no text
  // translation.
  const std::string bytes("A\0B\r\n\x1a\xFF", 7);
  std::string file = dir.file("Data.BIN");
  writeFile(file, bytes);
  EXPECT_EQ(7, FILESIZE(file));
  EXPECT_EQ(7, FILESIZE(dir.file("data.bin")));  // names are found whatever their case
  EXPECT_EQ(0, FILESIZE(dir.file("missing")));
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c[3];
  ASSERT_EQ(3, ::read(fd, c, 3));
  // FILEPOS reads the offset without moving it, so it reports exactly the three bytes read.
  EXPECT_EQ(3, FILEPOS(fd));
  ::close(fd);
}

}  // namespace
}  // namespace output::pdf
