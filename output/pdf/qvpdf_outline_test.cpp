// Bookmarks read back as the document outline (qpdf --json): nesting, links between entries, counts,
// destinations, and bookmarks pointing beyond the document.
#include "output/pdf/qvpdf.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(Outline, LevelsOneTwoTwoOne) {
  TestFolder dir;
  std::string pdf = dir.file("outline.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.BookAdd("Rechnung");
    // Level 2 under "Rechnung", on page 1, ten rows below the top.
    doc.BookAdd("Positionen", 2, 1, 10);
    doc.NewPage();
    doc.BookAdd("Summe", 2, 2, 20);
    // No page is given, so the entry takes the current page, 2. Being level 1, it becomes a
    // sibling of "Rechnung".
    doc.BookAdd("Anhang (Kopie)", 1);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  nlohmann::json json = qpdfJson(pdf);
  // Page 1 objects 2-5, its font 6, page 2 objects 7-10; Info 11, Catalog 12, Outlines 13.
  nlohmann::json catalog = pdfObject(json, 12)["value"];
  ASSERT_EQ("/Catalog", catalog["/Type"]);
  EXPECT_EQ("/UseOutlines", catalog["/PageMode"]);
  const int o = 13;
  nlohmann::json outlines = pdfObject(json, o)["value"];
  // The root counts only the two level-1 entries, not all four.
  EXPECT_EQ(2, outlines["/Count"].get<int>());
  EXPECT_EQ("14 0 R", outlines["/First"]);
  EXPECT_EQ("17 0 R", outlines["/Last"]);
  nlohmann::json e1 = pdfObject(json, 14)["value"], e2 = pdfObject(json, 15)["value"],
                 e3 = pdfObject(json, 16)["value"], e4 = pdfObject(json, 17)["value"];
  EXPECT_EQ("15 0 R", e1["/First"]);
  EXPECT_EQ("16 0 R", e1["/Last"]);
  // Minus the two direct children, "Positionen" and "Summe".
  EXPECT_EQ(-2, e1["/Count"].get<int>());
  EXPECT_EQ("17 0 R", e1["/Next"]);
  EXPECT_EQ("16 0 R", e2["/Next"]);
  EXPECT_EQ("15 0 R", e3["/Prev"]);
  // The second-level entry "Positionen" points back to its parent "Rechnung".
  EXPECT_EQ("14 0 R", e2["/Parent"]);
  EXPECT_EQ("13 0 R", e4["/Parent"]);
  EXPECT_EQ("14 0 R", e4["/Prev"]);
  // "Positionen" has no children, so its /Count is omitted.
  EXPECT_FALSE(e2.contains("/Count"));
  // Destinations through qpdf's outline view: titles, pages and heights.
  nlohmann::json view = qpdfJson(pdf, {"--json-key=outlines"})["outlines"];
  ASSERT_EQ(2u, view.size());
  EXPECT_EQ("Rechnung", view[0]["title"]);
  EXPECT_EQ(1, view[0]["destpageposfrom1"].get<int>());
  ASSERT_EQ(2u, view[0]["kids"].size());
  EXPECT_EQ("Positionen", view[0]["kids"][0]["title"]);
  EXPECT_EQ(2, view[0]["kids"][1]["destpageposfrom1"].get<int>());
  EXPECT_EQ("Anhang (Kopie)", view[1]["title"]);
  EXPECT_EQ(2, view[1]["destpageposfrom1"].get<int>());
  // The expected value implies 12 points per row: 10 rows below the 841.68-point top.
  EXPECT_NEAR(841.68 - 10 * 12, e2["/Dest"][3].get<double>(), 0.01);
  EXPECT_NEAR(841.68, e1["/Dest"][3].get<double>(), 0.01);
}

TEST(Outline, PagesOutsideTheDocumentAndLevelJumps) {
  TestFolder dir;
  std::string pdf = dir.file("outside.pdf");
  {
    QVPDF doc(pdf);
    // Added before the first NewPage, so the page number is 0. It is clamped to page 1 when the
    // outline is written.
    doc.BookAdd("vor der ersten Seite");  // page 0
    doc.NewPage();
    doc.BookAdd("zu tief", 3);  // no level-2 parent: becomes level 2
    doc.NewPage();
    // Page 9 is clamped to the last page, 2.
    doc.BookAdd("hinter dem Ende", 1, 9);
    // Every argument is defaulted: the title becomes "Seite " plus the current page number.
    doc.BookAdd();  // "Seite " and the page number
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  nlohmann::json view = qpdfJson(pdf, {"--json-key=outlines"})["outlines"];
  ASSERT_EQ(3u, view.size());
  EXPECT_EQ(1, view[0]["destpageposfrom1"].get<int>());
  ASSERT_EQ(1u, view[0]["kids"].size());
  EXPECT_EQ("zu tief", view[0]["kids"][0]["title"]);
  EXPECT_EQ(2, view[1]["destpageposfrom1"].get<int>());  // page 9 of 2: the last page
  EXPECT_EQ("Seite 2", view[2]["title"]);
}

TEST(Outline, DroppedListAndUmlautTitles) {
  TestFolder dir;
  std::string pdf = dir.file("dropped.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.BookAdd("weg");
    // BookClose and BookOpen both clear the list, so "weg" is dropped and only the next entry
    // remains.
    doc.BookClose();
    doc.BookOpen();
    doc.BookAdd(
        "Gr\x81\xE1"
        "e");
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  nlohmann::json view = qpdfJson(pdf, {"--json-key=outlines"})["outlines"];
  ASSERT_EQ(1u, view.size());
  // The title bytes read back by qpdf differ from the bytes passed in, so titles are re-encoded on
  // the way into the file.
  EXPECT_EQ(
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      view[0]["title"]);
}

}  // namespace
}  // namespace output::pdf
