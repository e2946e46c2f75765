// Fonts: the standard fonts carry WinAnsi text converted from code page 850; an embedded TrueType font
// carries the system's own code page; a damaged font program is left out and the document stays valid.
#include <cstdlib>

#include "common/windows_folder.h"
#include "output/pdf/deflate.h"
#include "output/pdf/qvpdf.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

// Same system font as the document tests; the copies below are made from it.
const char* const kTtf = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";

// "Müller Straße Größe ÄÖÜ äöü é" in code page 850, and the same in UTF-8.
const std::string kCp850 =
    "M\x81ller Stra\xE1"
    "e Gr\x94\xE1"
    "e \x8E\x99\x9A \x84\x94\x81 \x82";
const std::string kUtf8 =
    "M\xC3\xBCller Stra\xC3\x9F"
    "e Gr\xC3\xB6\xC3\x9F"
    "e \xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA9";

// -layout keeps each line's characters in order, and "-" sends the text to standard output, which
// runCommand captures.
std::string extractedText(const std::string& pdf) { return runCommand({"pdftotext", "-layout", pdf, "-"}).output; }

TEST(Fonts, Code850TextComesOutRightInEveryFont) {
  TestFolder dir;
  struct Case {
    const char* family;
    int style;
    std::string fontFile;
  };
  // A copy under an upper-case name with a .TTF extension must be embedded just like the original
  // path.
  std::string upperCaseTtf = dir.file("LINEDRAW.TTF");
  std::filesystem::copy_file(kTtf, upperCaseTtf);
  const Case cases[] = {
      {"Courier", 0, ""}, {"Times", 1, ""}, {"Helvetica", 3, ""}, {"Courier", 0, kTtf}, {"Courier", 0, upperCaseTtf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.fontFile);
    std::string pdf = dir.file("text.pdf");
    {
      QVPDF doc(pdf);
      doc.FontFile = c.fontFile;
      doc.NewPage("A4", "P", 6, c.family, c.style, 12);
      doc.AtSay(kCp850, 5, 10);
      doc.Close();
    }
    ASSERT_TRUE(qpdfClean(pdf));
    // Whatever the font, the code page 850 input must extract as its UTF-8 equivalent.
    EXPECT_NE(std::string::npos, extractedText(pdf).find(kUtf8)) << extractedText(pdf);
    bool embedded = readFile(pdf).find("/FontFile2") != std::string::npos;
    // The font is embedded exactly when FontFile names a file.
    EXPECT_EQ(!c.fontFile.empty(), embedded);
    // The embedded font is really used for drawing.
    if (embedded) {
      std::string fonts = runCommand({"pdffonts", pdf}).output;
      EXPECT_NE(std::string::npos, fonts.find("TrueType")) << fonts;
      // In pdffonts output "Custom" is the encoding column and "yes" the embedded column.
      EXPECT_NE(std::string::npos, fonts.find("Custom           yes")) << fonts;
    }
  }
}

TEST(Fonts, FontOfTheInstallationsFontsFolder) {
  TestFolder dir;
  std::filesystem::create_directories(dir / "Fonts");
  std::filesystem::copy_file(kTtf, dir / "Fonts" / "LINEDRAW.TTF");
  ::setenv("KORVAN_WINDIR", dir.path().c_str(), 1);
  // The name as the page layer builds it: Windows separators and another letter case.
  std::string fontFile = common::GETWINDIR() + "\\fonts\\linedraw.ttf";
  ::unsetenv("KORVAN_WINDIR");
  std::string pdf = dir.file("windir.pdf");
  {
    QVPDF doc(pdf);
    doc.FontFile = fontFile;
    // At level 7 the content is deflated, so the text is checked through pdftotext rather than in
    // the raw bytes.
    doc.ZipLevel = 7;
    doc.NewPage("A4", "P", 6, "Courier", 0, 12);
    doc.AtSay("\xC9\xCD\xBB Linie", 3, 3);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  EXPECT_NE(std::string::npos, readFile(pdf).find("/FontFile2"));
  // Line-drawing characters of code page 850 keep their meaning in the embedded font.
  EXPECT_NE(std::string::npos, extractedText(pdf).find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Linie"));
}

TEST(Fonts, DeflatedProgramUnderAnotherExtensionIsEmbeddedWithItsRealLength) {
  TestFolder dir;
  std::string program = readFile(kTtf);
  std::string packed = dir.file("linedraw.ttz");
  // The font goes to disk zlib-deflated under the .ttz extension.
  writeFile(packed, deflateZlib(program, 9));
  std::string pdf = dir.file("packed.pdf");
  {
    QVPDF doc(pdf);
    doc.FontFile = packed;
    doc.NewPage();
    doc.AtSay("Packed", 2, 2);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  // Object 8 holds the font program in the embedded object plan.
  nlohmann::json fontProgram = pdfObject(qpdfJson(pdf), 8);
  // /Length1 must be the unpacked program's size, not the size of the deflated file.
  EXPECT_EQ(static_cast<long>(program.size()), fontProgram["stream"]["dict"]["/Length1"].get<long>());
  EXPECT_NE(std::string::npos, extractedText(pdf).find("Packed"));
}

TEST(Fonts, DamagedFontProgramsAreLeftOut) {
  TestFolder dir;
  std::string program = readFile(kTtf);
  // A table directory claiming a table far beyond the file's end.
  std::string wrongSize = program;
  // The table directory starts after the 12-byte offset table and each record holds tag, checksum,
  // offset and length, so byte 24 is the top byte of the first table's length, which becomes at
  // least 0x7F000000.
  wrongSize[12 + 12] = '\x7F';
  struct Case {
    const char* name;
    std::string bytes;
    const char* file;
  };
  // Each case is written as a font file; the extension decides whether it is inflated first, so an
  // undeflated program named .ttz counts as damaged too.
  const Case cases[] = {
      {"truncated", program.substr(0, program.size() / 3), "cut.ttf"},
      {"header only", program.substr(0, 20), "head.ttf"},
      {"table beyond end", wrongSize, "wrong.ttf"},
      {"not a font", std::string(5000, 'x'), "text.ttf"},
      {"not deflated", program, "raw.ttz"},
      {"deflated garbage", deflateZlib(std::string(4000, 'y'), 6), "junk.ttz"},
      {"empty", "", "empty.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string font = dir.file(c.file);
    writeFile(font, c.bytes);
    std::string pdf = dir.file("damaged.pdf");
    std::vector<std::string> trace;
    {
      QVPDF doc(pdf);
      doc.traceSink = [&trace](const std::string& l) { trace.push_back(l); };
      doc.FontFile = font;
      doc.NewPage();
      doc.AtSay("Still here", 3, 3);
      doc.Close();
    }
    ASSERT_TRUE(qpdfClean(pdf));
    // Each damaged program leaves no FontFile2, the text is still drawn, and exactly one trace
    // line reports it.
    EXPECT_EQ(std::string::npos, readFile(pdf).find("/FontFile2"));
    EXPECT_NE(std::string::npos, extractedText(pdf).find("Still here"));
    ASSERT_EQ(1u, trace.size());
    EXPECT_NE(std::string::npos, trace[0].find("PDF FONT NOT EMBEDDED"));
  }
}

}  // namespace
}  // namespace output::pdf
