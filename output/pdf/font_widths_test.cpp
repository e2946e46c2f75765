// Character widths: the generated table matches the standard fonts' metrics, text is measured in the
// WinAnsi codes it is drawn with, and a "fonts.dat" in the working folder takes precedence.
#include "output/pdf/font_widths.h"

#include <unistd.h>

#include "output/pdf/qvpdf.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(FontWidths, GeneratedTableHoldsTheStandardMetrics) {
  std::string generated = readFile(buildFile("output/pdf/fonts.dat"));
  ASSERT_EQ(3u * 1792u, generated.size());
  FontWidths table = FontWidths::fromBytes(generated);
  struct Case {
    int family, style;
    unsigned char code;
    int width;
  };
  const Case cases[] = {
      {0, 0, 'W', 944},  {0, 1, 'A', 722},  {1, 0, 'A', 667}, {1, 1, 'i', 278},  {1, 0, 0xE4, 556},
      {1, 0, 0xDF, 611}, {1, 0, 0x80, 556}, {2, 0, 'i', 600}, {2, 3, 0xFC, 600}, {0, 2, ' ', 250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.width, table.width(c.family, c.style, c.code)) << c.family << " " << c.style << " " << int(c.code);
  }
}

class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(FontWidths, LengthInMillimetresAndFontsDatOfTheWorkingFolder) {
  TestFolder dir;
  WorkingFolder here(dir.path());
  {
    QVPDF doc(dir.file("a.pdf"));
    doc.SetFont("Helvetica", 0, 10);
    // "ä" in code page 850 is measured as WinAnsi 0xE4: 556 thousandths.
    EXPECT_NEAR(556 * 10 / 1000.0 * 25.4 / 72, doc.Length("\x84"), 1e-9);
    // Marks are not measured.
    EXPECT_NEAR(doc.Length("AB"),
                doc.Length(std::string("\xFD\x01\x02\x03"
                                       "AB\xFF",
                                       7)),
                1e-9);
    doc.Close();
  }
  EXPECT_TRUE(qpdfClean(dir.file("a.pdf")));
  // A table of 1000 everywhere for one family: Times from the file, the others built in.
  std::string wide;
  for (int i = 0; i < 896; ++i) wide += std::string("\xE8\x03", 2);
  writeFile(dir.file("FONTS.DAT"), wide);
  QVPDF doc(dir.file("b.pdf"));
  doc.SetFont("Times", 2, 10);
  EXPECT_NEAR(2 * 10 * 25.4 / 72, doc.Length("il"), 1e-9);
  doc.SetFont("Courier", 0, 10);
  EXPECT_NEAR(2 * 6 * 25.4 / 72, doc.Length("il"), 1e-9);
  doc.Close();
  EXPECT_TRUE(qpdfClean(dir.file("b.pdf")));
}

}  // namespace
}  // namespace output::pdf
