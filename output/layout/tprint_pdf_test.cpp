// TPRINT into PDF files, read back with poppler (pdftotext -bbox, pdftoppm, pdfinfo).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/layout/layout_test_support.h"
#include "output/layout/tprint.h"

namespace output::layout {
namespace {

using namespace testing;

// Row r of the PDF grid has its baseline r + 1 rows (1/6 inch each) below the top edge; grid column 1
// of 200 lies 3 mm plus one 200th of the rest of the width from the left edge.
constexpr double kRow = 12;
constexpr double kColumn1 = 3 * kPointsPerMm + (595.44 - 2 * 3 * kPointsPerMm - 9) / 200;
constexpr double kCourier12 = 7.2;  // advance of one character of 12-point Courier
constexpr double kCourier7 = 4.2;

class TprintPdfTest : public ::testing::Test {
 protected:
  TPRINT document(const std::string& name) {
    pdf = dir.file(name);
    TPDFINFO info(pdf);
    TPRINT print(std::move(info));
    print.lBuch = true;
    print.traceSink = [this](const std::string& line) { traces.push_back(line); };
    return print;
  }

  int tracesOf(const std::string& line) const {
    int n = 0;
    for (const std::string& t : traces) n += t == line;
    return n;
  }

  TestFolder dir;
  std::string pdf;
  std::vector<std::string> traces;
};

// A word's baseline: poppler's box reaches 0.157 of the size below it for Courier.
double baseline(const Word& w, double size) { return w.yMax - 0.157 * size; }

TEST_F(TprintPdfTest, SeventyLinesOnTwoLayerPagesGiveThreePdfPages) {
  TPRINT print = document("memo.pdf");
  ASSERT_TRUE(print.Open());
  // The journal rendering: at most 69 lines a page of its own, the PDF grid holding rows 1 to 68.
  print.NewPage();
  for (int line = 1; line <= 69; ++line) print.SayAt("Zeile" + std::to_string(line), line, 1);
  print.NewPage();
  print.SayAt("Zeile70", 1, 1);
  print.Quit();

  ASSERT_EQ(pageCount(pdf), 3);
  const std::vector<Word> all = words(pdf);
  std::vector<std::string> first;
  for (int line = 1; line <= 68; ++line) first.push_back("Zeile" + std::to_string(line));
  EXPECT_EQ(pageWords(all, 1), first);
  EXPECT_EQ(pageWords(all, 2), std::vector<std::string>{"Zeile69"});
  EXPECT_EQ(pageWords(all, 3), std::vector<std::string>{"Zeile70"});
  // Rows 1/6 inch apart from the top; the line that the grid pushed onto a page of its own stands at
  // the top of it.
  EXPECT_NEAR(baseline(*findWord(all, "Zeile1"), 12), 2 * kRow, 0.3);
  EXPECT_NEAR(baseline(*findWord(all, "Zeile68"), 12), 69 * kRow, 0.3);
  EXPECT_NEAR(baseline(*findWord(all, "Zeile69"), 12), kRow, 0.3);
  EXPECT_NEAR(baseline(*findWord(all, "Zeile70"), 12), 2 * kRow, 0.3);
  EXPECT_EQ(tracesOf("NewPage 2"), 1);
}

TEST_F(TprintPdfTest, ColumnsIndentOrLeaveOutCharacters) {
  struct Case {
    std::string text;
    int column;
    std::string word;
    double indent;  // characters right of grid column 1
  };
  const std::vector<Case> cases = {
      {"Null", 0, "Null", 0},     {"Eins   ", 1, "Eins", 0}, {"Fuenf", 5, "Fuenf", 5},
      {"ABCDrei", -3, "Drei", 0}, {"  Zwei", 1, "Zwei", 2},
  };
  TPRINT print = document("columns.pdf");
  print.Open();
  print.NewPage();
  for (std::size_t i = 0; i < cases.size(); ++i) print.SayAt(cases[i].text, static_cast<int>(i) + 1, cases[i].column);
  print.Quit();

  const std::vector<Word> all = words(pdf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Word* w = findWord(all, c.word);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->xMin, kColumn1 + c.indent * kCourier12, 0.3);
  }
  EXPECT_EQ(findWord(all, "ABCDrei"), nullptr);
}

TEST_F(TprintPdfTest, ALineOverEightyCharactersSwitchesTheRestOfTheDocumentToSevenPoints) {
  const std::string eighty(80, 'a');
  const std::string eightyOne(81, 'b');
  TPRINT print = document("small.pdf");
  print.Open();
  print.NewPage();
  print.SayAt("vorher", 1, 1);
  print.SayAt("  " + eighty + "  ", 2, 1);  // trimmed it is 80 characters: no switch
  print.SayAt("danach", 3, 1);
  print.SayAt(eightyOne, 4, 1);
  print.SayAt("klein", 5, 1);
  print.NewPage();
  print.SayAt("Folgeseite", 1, 1);
  print.Quit();

  const std::vector<Word> all = words(pdf);
  auto advance = [&](const std::string& text) {
    const Word* w = findWord(all, text);
    return w == nullptr ? 0.0 : (w->xMax - w->xMin) / static_cast<double>(text.size());
  };
  EXPECT_NEAR(advance("vorher"), kCourier12, 0.05);
  EXPECT_NEAR(advance(eighty), kCourier12, 0.05);
  EXPECT_NEAR(advance("danach"), kCourier12, 0.05);
  EXPECT_NEAR(advance(eightyOne), kCourier7, 0.05);
  EXPECT_NEAR(advance("klein"), kCourier7, 0.05);
  EXPECT_NEAR(advance("Folgeseite"), kCourier7, 0.05);
  EXPECT_EQ(tracesOf("FONT SIZE 7"), 1);
  EXPECT_EQ(print.nAktSize, 7);
}

TEST_F(TprintPdfTest, CodePage850TextExtractsRightInTheStandardAndTheLineDrawingFont) {
  // The fonts folder below the Windows folder, found whatever the letter case of its names.
  const std::string windows = dir.file("windows");
  std::filesystem::create_directories(windows + "/FONTS");
  std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                             windows + "/FONTS/LineDraw.TTF");
  for (bool lineDraw : {false, true}) {
    SCOPED_TRACE(lineDraw ? "line-drawing font" : "Courier");
    const char* saved = std::getenv("KORVAN_WINDIR");
    ::setenv("KORVAN_WINDIR", lineDraw ? windows.c_str() : dir.file("no-windows").c_str(), 1);
    traces.clear();
    TPRINT print = document(lineDraw ? "linedraw.pdf" : "courier.pdf");
    if (saved != nullptr)
      ::setenv("KORVAN_WINDIR", saved, 1);
    else
      ::unsetenv("KORVAN_WINDIR");
    print.Open();
    print.NewPage();
    print.SayAt(
        "Gr\x81\xe1"
        "e aus M\x84rz",
        1, 1);
    print.SayAt("\x8e\x99\x9a \x84\x94\x81", 2, 1);
    print.Quit();

    const std::vector<Word> all = words(pdf);
    for (const char* word : {"Grüße", "März", "ÄÖÜ", "äöü"}) EXPECT_NE(findWord(all, word), nullptr) << word;
    EXPECT_EQ(readFile(pdf).find("/FontFile2") != std::string::npos, lineDraw);
    EXPECT_EQ(tracesOf("Font ms linedraw Size 12"), lineDraw ? 1 : 0);
    EXPECT_EQ(tracesOf("Font courier new Size 12"), lineDraw ? 0 : 1);
  }
}

TEST_F(TprintPdfTest, FormPictureFillsThePageBelowTheText) {
  const std::string form = dir.file("form.jpg");
  makeForm(form);
  for (bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "with pictures" : "lPic false");
    TPRINT print = document(pictures ? "form.pdf" : "plain.pdf");
    print.Open();
    print.pdfInfo()->lPic = pictures;
    print.NewPage();
    print.Image(form, 1, 1, 296, 209);
    print.SayAt("XXXXXXXXXXXXXXXXXXXX", 20, 1);
    print.Quit();

    const auto page = render(dir, pdf, 1, 72);
    ASSERT_GT(page.width, 0);
    auto at = [&](double xMm, double yMm) { return page.atPoints(xMm * kPointsPerMm, yMm * kPointsPerMm, 72); };
    EXPECT_GT(at(0.4, 50), 240);  // left of the picture's edge at 1 mm
    EXPECT_GT(at(50, 0.4), 240);  // above it
    if (pictures) {
      EXPECT_LT(at(100, 10), 60);          // the black top eighth (1 to 38 mm)
      EXPECT_NEAR(at(100, 150), 153, 25);  // grey below it
      EXPECT_NEAR(at(208, 296), 153, 25);  // to 210 mm across and 297 mm down
    } else {
      EXPECT_GT(at(100, 10), 240);
      EXPECT_GT(at(100, 150), 240);
    }
    // The text stays readable over the picture.
    EXPECT_NE(findWord(words(pdf), "XXXXXXXXXXXXXXXXXXXX"), nullptr);
  }
}

TEST_F(TprintPdfTest, OpenTracesItsStepsAndCopiesTheDocumentInformation) {
  TPRINT print = document("info.pdf");
  TPDFINFO& info = *print.pdfInfo();
  info.cProducer = "RILO-PDF";
  info.cCreator = "Vesparin";
  info.cTitle = "Rechnung f\x81r M\x81ller";
  info.cAuthor = "B\x81ro";
  info.cSubject = "FAX an 0711 123456";
  info.cKeywords = "00004711.pdf";
  print.Open();
  // Handed on after Open: the writer's trace lines follow the object.
  TPRINT moved = std::move(print);
  moved.NewPage();
  moved.Image(dir.file("missing.jpg"), 1, 1, 296, 209);
  // What the PDF path does not draw.
  moved.SayDms("Archivtext", 3, 0);
  moved.Layout(dir.file("form.rpt"));
  moved.nCode39 = 20;
  moved.Code39("*0000004711*", 10, 10, 1);
  moved.SayAt("Text", 1, 1);
  moved.Quit();

  EXPECT_EQ(pdfInfo(pdf, "Producer"), "RILO-PDF");
  EXPECT_EQ(pdfInfo(pdf, "Creator"), "Vesparin");
  EXPECT_EQ(pdfInfo(pdf, "Title"), "Rechnung für Müller");
  EXPECT_EQ(pdfInfo(pdf, "Author"), "Büro");
  EXPECT_EQ(pdfInfo(pdf, "Subject"), "FAX an 0711 123456");
  EXPECT_EQ(pdfInfo(pdf, "Keywords"), "00004711.pdf");
  EXPECT_EQ(pageWords(words(pdf), 1), std::vector<std::string>{"Text"});

  const std::vector<std::string> expected = {
      "Create PDF File " + pdf,
      "Set Paper 1",
      "Set Row & Col 1",
      "Font courier new Size 12",
      "NewPage 1",
      "Image " + dir.file("missing.jpg") + "         1         1       296       209",
      "Layout " + dir.file("form.rpt"),
      "Close File",
  };
  std::vector<std::string> layer, writer;
  for (const std::string& t : traces) {
    // The writer's own lines: the missing picture.
    (t.rfind("PDF ", 0) == 0 ? writer : layer).push_back(t);
  }
  EXPECT_EQ(layer, expected);
  EXPECT_FALSE(writer.empty());

  // Without lBuch the layer traces nothing.
  traces.clear();
  TPRINT quiet = document("quiet.pdf");
  quiet.lBuch = false;
  quiet.Open();
  quiet.NewPage();
  quiet.SayAt("Text", 1, 1);
  quiet.Quit();
  EXPECT_TRUE(traces.empty());
}

TEST_F(TprintPdfTest, ADocumentNotFinishedLeavesNoFile) {
  {
    TPRINT print = document("unfinished.pdf");
    tests::support::writeFile(pdf, "%PDF-1.4 an older file of that name");
    print.Open();
    print.NewPage();
    print.SayAt("halb", 1, 1);
  }  // no Quit: the program ended in the middle of the document
  EXPECT_FALSE(std::filesystem::exists(pdf));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace output::layout
