// Header templates: recorded calls replayed on every page, element ids, storage in a typed list file,
// margins derived from the template, and the sample template.
#include "output/pdf/qvpdf.h"
#include "output/pdf/typed_list.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(Header, RecordedCallsAreReplayedOnEveryPageAndSurviveAFile) {
  TestFolder dir;
  std::string templateFile = dir.file("kopf.hdr");
  {
    QVPDF doc(dir.file("record.pdf"));
    doc.EditOnHeader();
    doc.SetFont("Helvetica", 1, 14);
    doc.AtSay("Kopf", 1, 10, "R", true);
    doc.RJust("Seite #pagenumber#", 1, std::nullopt, "R", true);
    doc.Box(5, 5, 20, 205, 0.5, 5);
    doc.EditOffHeader();
    EXPECT_EQ(4u, doc.aReport.HeaderItems.size());
    EXPECT_TRUE(doc.aReport.PageBuffer.empty());  // recorded, not drawn
    doc.SaveHeader(templateFile);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(dir.file("record.pdf")));
  // The stored file is a typed list of the four elements.
  ItemList stored = FILE2ARRAY(templateFile);
  ASSERT_EQ(4u, stored.size());
  EXPECT_EQ("PDFSETFONT", std::get<ItemList>(stored[0].value)[1].text());
  EXPECT_EQ("PDFATSAY1", std::get<ItemList>(stored[1].value)[2].text());

  std::string pdf = dir.file("pages.pdf");
  {
    QVPDF doc(pdf);
    doc.OpenHeader(templateFile);
    doc.NewPage("A4", "P", 6, "Courier", 0, 10);
    doc.AtSay("Inhalt", 0, 10);
    doc.NewPage();
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<Word> list = words(pdf);
  EXPECT_NE(nullptr, findWord(list, "Kopf", 1));
  EXPECT_NE(nullptr, findWord(list, "Kopf", 2));
  const Word* page2 = nullptr;
  for (const auto& w : list) {
    if (w.page == 2 && w.text == "2") page2 = &w;
  }
  ASSERT_NE(nullptr, page2);
  // Body text keeps its own font: Courier 10 after the header's Helvetica 14.
  const Word* body = findWord(list, "Inhalt");
  ASSERT_NE(nullptr, body);
  EXPECT_NEAR(6 * 6.0, body->xMax - body->xMin, 0.5);
  // The box in the upper half moved the first body row down to its bottom edge (20 mm = 4.72 rows at
  // 6 lpi): the baseline lies there instead of one row below the top.
  EXPECT_GT(body->yMax, 20 * 72 / 25.4);
  EXPECT_LT(body->yMax, 20 * 72 / 25.4 + 4);
}

TEST(Header, IdsReplaceDeleteEnableDisable) {
  TestFolder dir;
  QVPDF doc(dir.file("ids.pdf"));
  EXPECT_EQ("PDFBOX1", doc.Header("PDFBOX", "", {1, 2, 3, 4, 0, 0, "M"}));
  EXPECT_EQ("PDFBOX2", doc.Header("PDFBOX", "", {5, 6, 7, 8, 0, 0, "M"}));
  EXPECT_EQ("LOGO", doc.Header("PDFIMAGE", "logo", {"a.jpg", 1, 1, "M", 10, 10}));
  EXPECT_EQ("PDFBOX1", doc.Header("PDFBOX", "pdfbox1", {9, 9, 9, 9, 1, 1, "D"}));
  ASSERT_EQ(3u, doc.aReport.HeaderItems.size());
  const ItemList& first = std::get<ItemList>(doc.aReport.HeaderItems[0].value);
  EXPECT_EQ(9.0, first[3].number());
  EXPECT_EQ("D", first[9].text());
  EXPECT_EQ("PDFBOX3", doc.Header("PDFBOX", "", {0, 0, 0, 0, 0, 0, "M"}));
  EXPECT_EQ(3, doc.DeleteHeader("pdfbox2"));
  EXPECT_EQ(-1, doc.DeleteHeader("PDFBOX2"));
  doc.DisableHeader("Logo");
  EXPECT_FALSE(std::get<ItemList>(doc.aReport.HeaderItems[1].value)[0].logical(true));
  doc.EnableHeader("LOGO");
  EXPECT_TRUE(std::get<ItemList>(doc.aReport.HeaderItems[1].value)[0].logical(false));
  doc.DisableHeader("none");  // unknown: nothing changes
  EXPECT_EQ(3u, doc.aReport.HeaderItems.size());
  doc.CloseHeader();
  EXPECT_TRUE(doc.aReport.HeaderItems.empty());
  doc.Close();
  EXPECT_TRUE(qpdfClean(dir.file("ids.pdf")));
}

TEST(Header, DisabledElementsAndForeignFiles) {
  TestFolder dir;
  std::string foreign = dir.file("foreign.hdr");
  writeFile(foreign,
            "C\x03\x00"
            "abc");
  std::string pdf = dir.file("disabled.pdf");
  {
    QVPDF doc(pdf);
    doc.OpenHeader(foreign);
    EXPECT_TRUE(doc.aReport.HeaderItems.empty());
    doc.OpenHeader(dir.file("missing.hdr"));
    EXPECT_TRUE(doc.aReport.HeaderItems.empty());
    doc.EditOnHeader();
    doc.AtSay("sichtbar", 2, 10, "R", true, "A");
    doc.AtSay("versteckt", 3, 10, "R", true, "B");
    doc.EditOffHeader();
    doc.DisableHeader("B");
    doc.NewPage();
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<Word> list = words(pdf);
  EXPECT_NE(nullptr, findWord(list, "sichtbar"));
  EXPECT_EQ(nullptr, findWord(list, "versteckt"));
}

TEST(Header, ElementBelowTheLastRowDoesNotBreakPagesForever) {
  TestFolder dir;
  std::string pdf = dir.file("deep.pdf");
  {
    QVPDF doc(pdf);
    doc.EditOnHeader();
    doc.AtSay("Fuss", 75, 10);  // a row beyond the grid, with the page-break test
    doc.EditOffHeader();
    doc.NewPage();
    doc.NewPage();
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  EXPECT_EQ(2, pageCount(pdf));
}

TEST(Header, SampleTemplate) {
  TestFolder dir;
  std::string file = dir.file("sample.hdr");
  std::string pdf = dir.file("sample.pdf");
  {
    QVPDF doc(pdf);
    doc.CreateHeader(file, "LETTER", "P", 6);
    doc.NewPage("LETTER", "P", 6);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  EXPECT_EQ(5u + 5u + 7u, FILE2ARRAY(file).size());
  std::string text = runCommand({"pdftotext", pdf, "-"}).output;
  for (const char* line : {"Test Line 1", "Test Line 2", "Test Line 5", "Page: 1"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line;
  }
}

}  // namespace
}  // namespace output::pdf
