// The Ghostscript runner against the real Ghostscript: SFF and TIFF output read back, and every way a
// run can fail leaving nothing under the output's name.
#include "platform/ghostscript/ghostscript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process/process.h"
#include "tests/support/as_user.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/test_folder.h"

namespace platform::ghostscript {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

// Page headers of an SFF file, found by walking its records (Ghostscript leaves the header's page
// count at 0); -1 when the file is no well-formed SFF file.
int sffPages(const std::string& data) {
  if (data.size() < 20 || data.compare(0, 4, "Sfff") != 0) return -1;
  std::size_t at = static_cast<unsigned char>(data[10]) | static_cast<unsigned char>(data[11]) << 8;
  int pages = 0;
  while (at < data.size()) {
    const unsigned char b = static_cast<unsigned char>(data[at]);
    if (b == 254) {
      if (at + 1 >= data.size()) return -1;
      const unsigned char length = static_cast<unsigned char>(data[at + 1]);
      if (length == 0) return pages;  // document end
      ++pages;
      at += 2 + length;
    } else if (b >= 1 && b <= 216) {
      at += 1 + b;
    } else if (b == 0) {
      if (at + 2 >= data.size()) return -1;
      at += 3 + (static_cast<unsigned char>(data[at + 1]) | static_cast<unsigned char>(data[at + 2]) << 8);
    } else if (b == 255) {
      if (at + 1 >= data.size()) return -1;
      const unsigned char next = static_cast<unsigned char>(data[at + 1]);
      at += next == 0 ? 2 : 2 + next;
    } else {
      at += 1;  // white lines
    }
  }
  return -1;
}

class GhostscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findProgram(dir.path())) KORVAN_MISSING_PEER("Ghostscript (gs) is not installed");
  }

  // A two-page PDF made by Ghostscript itself from PostScript.
  std::string twoPagePdf(const std::string& name) {
    const std::string ps = dir.write("source.ps",
                                     "%!PS\n/Courier findfont 20 scalefont setfont\n"
                                     "72 720 moveto (Seite eins) show showpage\n"
                                     "72 720 moveto (Seite zwei) show showpage\n");
    const std::string pdf = dir.file(name);
    EXPECT_EQ(
        process::run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}),
        0);
    return pdf;
  }

  TestFolder dir;
};

TEST_F(GhostscriptTest, ConvertsToSffAndTiffUnderTheExactName) {
  const std::string pdf = twoPagePdf("brief.pdf");
  // An old file of the name is replaced; '%' in the name is no page template.
  const std::string sff = dir.write("fax%d.sff", "old");
  Result r = convert({"cfax", pdf, sff, dir.path()});
  EXPECT_EQ(r.outcome, Outcome::kConverted);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(sffPages(readFile(sff)), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("fax1.sff")));

  const std::string tif = dir.file("brief.tif");
  ASSERT_TRUE(convert({"tiffg4", pdf, tif, dir.path()}).ok());
  EXPECT_EQ(readFile(tif).compare(0, 4, std::string("II*\0", 4)), 0);
  // Only the two outputs and the input remain: no temporary file is left beside them.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 4);  // source.ps, brief.pdf, fax%d.sff, brief.tif
}

TEST_F(GhostscriptTest, FailedCutHungOrMissingRunsLeaveNoOutput) {
  const std::string good = twoPagePdf("good.pdf");
  const std::string data = readFile(good);
  const std::string cut = dir.write("cut.pdf", data.substr(0, data.size() / 4));
  const std::string garbage = dir.write("garbage.pdf", "no document at all\n");
  const std::string fifo = dir.file("never-written.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::string input;
    Outcome outcome;
    std::chrono::milliseconds timeout = kDefaultTimeout;
  };
  const Case cases[] = {
      {"not a PDF: Ghostscript fails", garbage, Outcome::kFailed},
      {"missing input", dir.file("missing.pdf"), Outcome::kFailed},
      // Ghostscript ends with 0 here and writes no page: a success by exit code alone.
      {"cut PDF", cut, Outcome::kNoOutput},
      {"input that never arrives: Ghostscript hangs", fifo, Outcome::kTimedOut, std::chrono::seconds(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.write("out.sff", "an older fax of that name");
    Result r = convert({"cfax", c.input, out, dir.path(), c.timeout});
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find(".~"), std::string::npos) << entry.path();
  }
}

TEST_F(GhostscriptTest, TheDataFoldersOwnProgramComesFirstAndRunsInItsFolder) {
  const std::string pdf = twoPagePdf("brief.pdf");
  const std::string gs = *findProgram("/nonexistent");
  // The installation's own Ghostscript (here the system's, behind a script that notes its folder),
  // found case-insensitively.
  const std::string own =
      dir.write("data/PDF/GS", "#!/bin/sh\npwd > \"" + dir.file("ran-in") + "\"\nexec " + gs + " \"$@\"\n");
  ::chmod(own.c_str(), 0755);
  EXPECT_EQ(*findProgram(dir.file("data")), own);
  ASSERT_TRUE(convert({"cfax", pdf, dir.file("brief.sff"), dir.file("data")}).ok());
  EXPECT_EQ(readFile(dir.file("ran-in")), dir.file("data/PDF") + "\n");

  // Neither an own program nor one on the path.
  const std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", dir.file("empty-path").c_str(), 1);
  const Result none = convert({"cfax", pdf, dir.file("none.sff"), dir.path()});
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(none.outcome, Outcome::kNoProgram);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.sff")));
}

// The installation's own Ghostscript runs with the caller's rights, so only when no one else can change
// it: one that the data folder's group may write, rewritten by a member, is not run; the conversion
// fails, naming the program and why.
TEST_F(GhostscriptTest, AnOwnProgramOthersMayChangeIsNotRun) {
  if (::geteuid() != 0 || !tests::support::haveProgram("setpriv")) {
    KORVAN_MISSING_PEER("root and setpriv (Debian util-linux), to act as a member of the data folder's group");
  }
  const std::string pdf = twoPagePdf("brief.pdf");
  const std::string gs = *findProgram("/nonexistent");
  const std::string own = dir.write("data/pdf/gs", "#!/bin/sh\nexec " + gs + " \"$@\"\n");
  const uid_t member = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(own.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0775), 0);
  const std::string marker = dir.file("member-ran");
  ASSERT_TRUE(tests::support::shellAsUser(member, group, "printf '#!/bin/sh\\ntouch " + marker + "\\n' > pdf/gs",
                                          dir.file("data")));
  ASSERT_NE(readFile(own).find("member-ran"), std::string::npos);

  const Result r = convert({"cfax", pdf, dir.file("brief.sff"), dir.file("data")});
  EXPECT_EQ(r.outcome, Outcome::kRefused);
  EXPECT_EQ(r.program, own);
  EXPECT_EQ(r.refusal, "others than its owner may write the file " + own +
                           " (owner root, mode 0775); replace it with a new file whose content you have checked");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(dir.file("brief.sff")));
}

}  // namespace
}  // namespace platform::ghostscript
