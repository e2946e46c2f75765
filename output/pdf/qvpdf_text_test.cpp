// Text on the page read back with pdftotext -bbox: positions on the row grid, page breaks, page
// numbers, fonts and sizes, escapes, centred and right-aligned text and paragraphs.
#include <cmath>
#include <map>

#include "output/pdf/qvpdf.h"
#include "tests/support/command.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

// Points per millimetre.
constexpr double kMm = 72.0 / 25.4;

TEST(Text, RowGridPositionsAndPageBreakAtRow69) {
  TestFolder dir;
  std::string pdf = dir.file("rows.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Courier", 0, 12);
    for (int row : {0, 10, 68}) doc.AtSay("row" + std::to_string(row), row, 1);
    doc.AtSay("row69", 69, 1);  // beyond the last usable row: next page, first row
    doc.AtSay("after", 3, 1);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<Word> list = words(pdf);
  struct Expect {
    const char* word;
    int page;
    // At 6 lines per inch a row is 12 points, so row 10 sits at 132 and row 68 at 828 points from
    // the top.
    double baselineFromTop;  // row r is drawn r + 1 rows below the top edge
  };
  const Expect expected[] = {{"row0", 1, 12}, {"row10", 1, 132}, {"row68", 1, 828}, {"row69", 2, 12}, {"after", 2, 48}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.word);
    const Word* w = findWord(list, e.word);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(e.page, w->page);
    // Every word starts at the same x, so column 1 does not move with the row or the page.
    EXPECT_NEAR(8.50 + 1.0 / 200 * (595.44 - 17 - 9), w->xMin, 0.2);
    EXPECT_LT(w->yMin, e.baselineFromTop);
    // yMax lies within 4 points of the baseline, and yMin lies above it.
    EXPECT_NEAR(e.baselineFromTop, w->yMax, 4.0);
  }
  // Exactly two pages: row 68 still fits on the first one.
  EXPECT_EQ(2, pageCount(pdf));
}

// Landscape A4 holds 48 rows at 6 lines per inch: after a portrait page, row 55 of a landscape page
// must start a new page instead of running below the edge, and the next portrait page has its 68 rows.
TEST(Text, UsableRowsFollowEveryChangeOfPaperHeight) {
  TestFolder dir;
  std::string pdf = dir.file("orient.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Courier", 0, 12);
    doc.AtSay("portrait60", 60, 1);
    doc.NewPage("A4", "L");
    doc.AtSay("landscape40", 40, 1);
    // Row 40 fits the 48 landscape rows, but row 55 must move to page 3.
    doc.AtSay("landscape55", 55, 1);
    doc.NewPage("A4", "P");
    // Back on portrait, row 65 fits again and stays on page 4.
    doc.AtSay("portrait65", 65, 1);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  const std::vector<Word> list = words(pdf);
  const struct {
    const char* word;
    int page;
    double pageHeight;
  } expected[] = {
      {"portrait60", 1, 841.68}, {"landscape40", 2, 595.44}, {"landscape55", 3, 595.44}, {"portrait65", 4, 841.68}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.word);
    const Word* w = findWord(list, e.word);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->page, e.page);
    EXPECT_LT(w->yMax, e.pageHeight);
  }
}

TEST(Text, FontAndSizeChangesAreAllWritten) {
  TestFolder dir;
  std::string pdf = dir.file("fonts.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Courier", 0, 10);
    doc.AtSay("first", 2, 10);
    doc.AtSay("same", 3, 10);  // same font and size: no new font operator needed
    doc.SetFont("Helvetica", 0, 24);
    doc.AtSay("big", 5, 10);
    doc.SetFont("Helvetica", 0, 10);  // same font, size back: must still shrink
    doc.AtSay("small", 8, 10);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<Word> list = words(pdf);
  const Word* first = findWord(list, "first");
  const Word* same = findWord(list, "same");
  const Word* big = findWord(list, "big");
  const Word* small = findWord(list, "small");
  ASSERT_TRUE(first && same && big && small);
  double height10 = first->yMax - first->yMin;
  EXPECT_NEAR(height10, same->yMax - same->yMin, 0.5);
  // 24 points is 2.4 times 10, so the text heights must scale by the same ratio.
  EXPECT_NEAR((big->yMax - big->yMin) / 2.4, small->yMax - small->yMin, 0.5);
  // Object 4 is read decompressed, and its Tf operators are counted.
  std::string content = runCommand({"qpdf", "--show-object=4", "--filtered-stream-data", pdf}).output;
  std::size_t tf = 0;
  for (std::size_t p = content.find(" Tf "); p != std::string::npos; p = content.find(" Tf ", p + 1)) ++tf;
  // "first", "big" and "small" each need a font operator; "same" reuses the one before it.
  EXPECT_EQ(3u, tf) << content;
}

TEST(Text, PageNumberMarkEscapesAndCodePage) {
  TestFolder dir;
  std::string pdf = dir.file("marks.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.NewPage();
    doc.AtSay("Seite #pagenumber# von #pagenumber#", 2, 10);
    doc.AtSay("a(b)\\c", 4, 10);
    doc.AtSay(
        "Gr\x81\xE1"
        "e",
        6, 10);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  // Only page 2 is extracted, where the page number is 2.
  std::string text = runCommand({"pdftotext", "-f", "2", "-l", "2", pdf, "-"}).output;
  // Only the first page-number mark is replaced.
  EXPECT_NE(std::string::npos, text.find("Seite 2 von #pagenumber#")) << text;
  EXPECT_NE(std::string::npos, text.find("a(b)\\c")) << text;
  // The code-page bytes must come out as the UTF-8 text given here.
  EXPECT_NE(std::string::npos, text.find("Gr\xC3\xBC\xC3\x9F"
                                         "e"))
      << text;
}

TEST(Text, CentredAndRightAlignedOnTheGrid) {
  TestFolder dir;
  std::string pdf = dir.file("align.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Helvetica", 0, 12);
    // Without a column, row-grid text centres on half the report width.
    doc.Center("Mitte", 5);
    doc.RJust("Rechts", 7);
    doc.Center("MitteMM", 100, 50, "M");
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<Word> list = words(pdf);
  const Word* centre = findWord(list, "Mitte");
  const Word* right = findWord(list, "Rechts");
  const Word* centreMm = findWord(list, "MitteMM");
  ASSERT_TRUE(centre && right && centreMm);
  // The page width in mm is rounded to hundredths.
  double pageMm = std::round(595.44 / kMm * 100) / 100;
  EXPECT_NEAR((3 + (pageMm - 6) * 0.5) * kMm, (centre->xMin + centre->xMax) / 2, 1.0);
  // Right-aligned row text ends 1 mm left of the right margin.
  EXPECT_NEAR((3 + (pageMm - 6) - 1) * kMm, right->xMax, 1.0);
  EXPECT_NEAR(50 * kMm, (centreMm->xMin + centreMm->xMax) / 2, 1.0);
  // In mm the row is the baseline: 100 mm from the top.
  EXPECT_NEAR(100 * kMm, centreMm->yMax, 4.0);
}

TEST(Text, JustifiedParagraphFillsTheWidthAndLongWordsAreCut) {
  TestFolder dir;
  std::string pdf = dir.file("para.pdf");
  const std::string text =
      "Der Kopierer wurde am Montag geliefert und aufgestellt. Die Einweisung der Mitarbeiter erfolgte "
      "im Anschluss an die Installation durch unseren Techniker vor Ort.";
  const std::string longWord(60, 'W');
  int lines = 0, counted = 0, cutLines = 0;
  {
    QVPDF doc(pdf);
    doc.NewPage("A4", "P", 6, "Courier", 0, 12);
    // An indent of -1 and justification 4 (justified). TextCount must predict the row count that
    // Text returns.
    counted = doc.TextCount(text, 30, 20, 100, -1, 4, "M");
    lines = doc.Text(text, 30, 20, 100, -1, 4, "M");
    // Justification 1, left-aligned, on a 50 mm line to force cutting.
    cutLines = doc.Text(longWord, 120, 20, 50, -1, 1, "M");
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  EXPECT_EQ(counted, lines);
  std::vector<Word> list = words(pdf);
  // Group the paragraph's words by line; every line ends at the right edge.
  std::map<int, double> lineEnds;
  for (const Word& w : list) {
    // Words made only of W belong to the cut word and are checked separately.
    if (w.text.find_first_not_of('W') == std::string::npos) continue;
    int key = static_cast<int>(std::lround(w.yMax));
    lineEnds[key] = std::max(lineEnds[key], w.xMax);
  }
  EXPECT_EQ(static_cast<std::size_t>(lines), lineEnds.size());
  EXPECT_GE(lines, 3);
  // Every row of the paragraph ends at left + width = 120 mm, including the last row.
  for (const auto& [y, end] : lineEnds) EXPECT_NEAR(120 * kMm, end, 1.5) << "line at " << y;
  // Courier 12 is 2.54 mm a character: 19 fit into 50 mm, so 60 characters take four lines.
  EXPECT_EQ(4, cutLines);
  std::string pieces;
  for (const Word& w : list) {
    if (w.text.find_first_not_of('W') == std::string::npos) {
      pieces += w.text + " ";
      EXPECT_LE(w.xMax - w.xMin, 50 * kMm + 0.5);
    }
  }
  // The pieces come out in order, split as the layout computed.
  EXPECT_EQ(std::string(19, 'W') + " " + std::string(19, 'W') + " " + std::string(19, 'W') + " WWW ", pieces);
}

TEST(Text, LinesPerInchOfTheGrid) {
  struct Case {
    double asked;
    double used;
  };
  // The rows per inch asked for and the value expected in Lpi: 5 and 7 become 6, while 12, 8 and
  // 48 are kept.
  const Case cases[] = {{5, 6}, {12, 12}, {8, 8}, {48, 48}, {7, 6}};
  TestFolder dir;
  for (const Case& c : cases) {
    std::string pdf = dir.file("lpi.pdf");
    {
      QVPDF doc(pdf);
      doc.NewPage("A4", "P", c.asked, "Courier", 0, 8);
      EXPECT_EQ(c.used, doc.aReport.Lpi);
      // Exact placement skips the page check; row 4 is drawn (4 + 1) rows down, at 72 / Lpi points
      // per row.
      doc.AtSay("mark", 4, 10, "R", true);
      doc.Close();
    }
    ASSERT_TRUE(qpdfClean(pdf));
    std::vector<Word> list = words(pdf);
    const Word* w = findWord(list, "mark");
    ASSERT_NE(nullptr, w);
    EXPECT_NEAR(5 * 72 / c.used, w->yMax, 3.0) << "lpi " << c.asked;
  }
}

}  // namespace
}  // namespace output::pdf
