// MAKESFF, MAKETIF and AUTOTYP with the real Ghostscript, and with stand-ins of it in the data folder's
// pdf/gs that fail the ways a real run can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file/fault.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

const char* const kPostScript =
    "%!PS\n/Courier findfont 12 scalefont setfont\n72 720 moveto (Testfax) show\nshowpage\n";

void writeProgram(const std::string& path, const std::string& script) {
  testing::writeFile(path, "#!/bin/sh\n" + script);
  ::chmod(path.c_str(), 0755);
}

class FaxImagesTest : public testing::SendQueueTest {};

TEST_F(FaxImagesTest, ConvertsToSffAndTiffChangingOnlyTheExtension) {
  std::filesystem::create_directories(data("Export/Faxe"));
  struct Case {
    bool tiff;
    int test;  // [SYSTEM] TEST
    const char* input;
    const char* output;
    std::string magic;
  };
  const Case cases[] = {
      {false, 0, "Export/Faxe/Brief.ps", "Export/Faxe/Brief.SFF", "Sfff"},
      {true, 0, "Export/Faxe/Brief.ps", "Export/Faxe/Brief.TIF", std::string("II*\0", 4)},
      {false, 2, "Export/Faxe/Brief.ps", "Export/Faxe/Brief.SFF", "Sfff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    setIni("", "TEST=" + std::to_string(c.test) + "\r\n");
    std::filesystem::remove(data(c.output));
    testing::writeFile(data(c.input), kPostScript);
    // The tool names the input in its own upper case; the folders on disk keep theirs.
    const std::string input = data("EXPORT/FAXE/BRIEF.PS");
    EXPECT_EQ(convertedFile(input, c.tiff ? ".tif" : ".sff"), data(c.output));
    const uint64_t syncs = platform::file::callCount(platform::file::Call::kFsync);
    EXPECT_TRUE(c.tiff ? MAKETIF(input) : MAKESFF(input));
    // A fax page is sent in this run and made anew when lost: no sync.
    EXPECT_EQ(platform::file::callCount(platform::file::Call::kFsync), syncs);
    ASSERT_TRUE(has(c.output));
    EXPECT_EQ(testing::readFile(data(c.output)).substr(0, c.magic.size()), c.magic);
    EXPECT_EQ(has(c.input), c.test > 1) << "the input goes once converted, unless files are kept";
  }
}

TEST_F(FaxImagesTest, OnlyACompleteNewOutputCounts) {
  const std::string input = data("dat/00000001.ps");
  const std::string output = data("dat/00000001.SFF");
  struct Case {
    const char* name;
    const char* script;  // the stand-in Ghostscript; "" for none at all
    bool converted;
  };
  // The stand-ins find the output file in their -sOutputFile argument.
  const std::string findOutput =
      "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n";
  const Case cases[] = {
      {"partial output and a failure", "printf 'Sfff partial' > \"$out\"\nexit 1\n", false},
      {"exit code 0 without output", "exit 0\n", false},
      {"exit code 0 with an empty output", ": > \"$out\"\nexit 0\n", false},
      {"exit code 0 with output", "printf 'Sfff whole' > \"$out\"\nexit 0\n", true},
      {"no Ghostscript", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(input, kPostScript);
    // An output of an earlier run must never pass for this one's.
    testing::writeFile(output, "Sfff of an earlier document");
    std::filesystem::remove(data("pdf/gs"));
    std::string path = std::getenv("PATH");
    if (*c.script != '\0') {
      writeProgram(data("pdf/gs"), findOutput + c.script);
    } else {
      ::setenv("PATH", data("pdf").c_str(), 1);  // no gs anywhere
    }
    const bool converted = MAKESFF(input);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(converted, c.converted);
    if (c.converted) {
      EXPECT_EQ(testing::readFile(output), "Sfff whole");
      EXPECT_FALSE(has("dat/00000001.ps"));
    } else {
      EXPECT_TRUE(has("dat/00000001.ps")) << "an input is never deleted after a failure";
      if (*c.script != '\0') {
        EXPECT_FALSE(has("dat/00000001.SFF"));
      }
    }
  }
}

TEST_F(FaxImagesTest, AutotypConvertsForTheRoute) {
  for (int route : {0, 1, 2}) {
    SCOPED_TRACE(route);
    setIni("", "", "TYPE=" + std::to_string(route) + "\r\n");
    testing::writeFile(data("dat/00000007.ps"), kPostScript);
    EXPECT_TRUE(AUTOTYP(data("dat/00000007.ps")));
    EXPECT_EQ(has("dat/00000007.TIF"), route == 2);
    EXPECT_EQ(has("dat/00000007.SFF"), route != 2);
    std::filesystem::remove(data("dat/00000007.TIF"));
    std::filesystem::remove(data("dat/00000007.SFF"));
  }
}

}  // namespace
}  // namespace tool::sendqueue
