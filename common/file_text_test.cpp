#include "common/file_text.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace common {
namespace {

using namespace tests::support;

TEST(FileToStr, WholeFileAsItIsOrEmpty) {
  TestFolder dir;
  const std::string bytes("A\0B\r\n\x1a\xFF", 7);
  const std::string file = dir.file("Sub/Data.BIN");
  writeFile(file, bytes);
  EXPECT_EQ(bytes, FILETOSTR(file));
  EXPECT_EQ(bytes, FILETOSTR(dir.file("sub/data.bin")));        // names are found whatever their case
  EXPECT_EQ(bytes, FILETOSTR(dir.path() + "\\SUB\\DATA.BIN"));  // and with the settings' '\'
  EXPECT_EQ("", FILETOSTR(dir.file("missing")));
  EXPECT_EQ("", FILETOSTR(dir.path()));  // a folder is no file
  writeFile(dir.file("empty.txt"), "");
  EXPECT_EQ("", FILETOSTR(dir.file("empty.txt")));
}

}  // namespace
}  // namespace common
