// PDF2SFF through the real Ghostscript: a document of the layer becomes a fax file and goes; a
// document Ghostscript cannot convert stays, and no fax file appears.
#include "output/layout/pdf2sff.h"

#include <filesystem>

#include "output/layout/layout_test_support.h"
#include "output/layout/tprint.h"
#include "platform/ghostscript/ghostscript.h"
#include "tests/support/missing_peer.h"

namespace output::layout {
namespace {

using namespace testing;

TEST(Pdf2SffTest, ConvertsAndDeletesThePdfOnlyWhenTheFaxFileWasMade) {
  TempDir dir;
  if (!platform::ghostscript::findProgram(dir.path().string())) KORVAN_MISSING_PEER("Ghostscript (gs) is not installed");

  const std::string pdf = dir.file("Brief.PDF");
  TPRINT print{TPDFINFO(pdf)};
  print.Open();
  print.NewPage();
  print.SayAt("Seite eins", 1, 1);
  print.NewPage();
  print.SayAt("Seite zwei", 1, 1);
  print.Quit();
  ASSERT_EQ(pageCount(pdf), 2);

  EXPECT_EQ(sffNameOf(pdf), dir.file("Brief.sff"));
  EXPECT_TRUE(PDF2SFF(pdf, dir.path().string()));
  EXPECT_FALSE(std::filesystem::exists(pdf));
  const std::string sff = readFile(dir.file("Brief.sff"));
  EXPECT_EQ(sff.compare(0, 4, "Sfff"), 0);

  // Ghostscript fails on it: the document stays for another try, and there is no fax file.
  const std::string broken = dir.file("kaputt.pdf");
  output::pdf::testing::writeFile(broken, "%PDF-1.4\r\nnothing but a header\r\n");
  EXPECT_FALSE(PDF2SFF(broken, dir.path().string()));
  EXPECT_TRUE(std::filesystem::exists(broken));
  EXPECT_FALSE(std::filesystem::exists(dir.file("kaputt.sff")));
}

}  // namespace
}  // namespace output::layout
