// TPRINT on a printer of a private spooler: the printer found or not opened (also from queues kept
// between documents, with printers added and removed meanwhile), the same document on
// paper and in a PDF file, page layouts, Code 39 read back by zbarimg, archive index text, the small
// font, negative columns, the row correction and the paper codes. The jobs' PDF files are read back
// with poppler.
#include <filesystem>
#include <functional>
#include <memory>

#include "output/gdi/gdi_test_support.h"
#include "output/gdi/qvgui.h"
#include "output/layout/layout_test_support.h"
#include "output/layout/tprint.h"

namespace output::layout {
namespace {

using testing::findWord;
using testing::kPointsPerMm;
using testing::makeForm;
using testing::pageWords;
using testing::pdfInfo;
using testing::Word;
using tests::support::ColourImage;
using tests::support::pageCount;
using tests::support::render;
using tests::support::renderColour;
using tests::support::runCommand;
using tests::support::words;

// The spooler's A4 page: printable area 12 points (100 pixels at 600 dpi) in from the edges, 6817
// pixels high; the printer's own font (the reference for rows) has an ascent of 83 pixels.
constexpr double kOffset = 12;
constexpr double kPrintableHeight = 6817 * 72.0 / 600;
constexpr double kAscent = 83 * 72.0 / 600;

class TprintPrinterTest : public output::gdi::testing::SpoolerTest {
 protected:
  static void SetUpTestSuite() {
    SpoolerTest::SetUpTestSuite();
    // A printer redirected into a remote session: the session number changes from login to login.
    ASSERT_TRUE(spooler().addPdfQueue("Laser3", "HP LaserJet 4000 (umgeleitet 3)"));
  }

  TPRINT printerDocument(const std::string& printer, const std::string& title = "Testdruck",
                         std::shared_ptr<platform::print::QueueCache> queues = nullptr) {
    TGDIINFO info(printer);
    info.cTitle = title;
    info.queues = std::move(queues);
    TPRINT print(std::move(info));
    print.lBuch = true;
    print.traceSink = [this](const std::string& line) { traces.push_back(line); };
    return print;
  }

  bool traced(const std::string& line) const { return std::find(traces.begin(), traces.end(), line) != traces.end(); }

  bool anyJobLeft() {
    EXPECT_TRUE(spooler().waitIdle());
    for (const char* queue : {"Archiv", "Buero", "Laser3"}) {
      if (std::filesystem::exists(spooler().output(queue))) return true;
    }
    return false;
  }
};

TEST_F(TprintPrinterTest, OpenFindsTheConfiguredPrinterOrOpensNothing) {
  struct Case {
    std::string configured;
    std::string queue;     // where the job lands; empty: not opened
    std::string selected;  // cPrinter afterwards
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"Buero", "Buero", "Buero", {"Printer |Buero|", "Printer Init", "Printer Open"}},
      {"NevaDATA PDF", "Archiv", "NevaDATA PDF", {"Printer |NevaDATA PDF|"}},
      {"  Buero ", "Buero", "Buero", {"Printer |Buero|"}},
      {"HP LaserJet 4000 (umgeleitet",
       "Laser3",
       "HP LaserJet 4000 (umgeleitet 3)",
       {"Printer Sitzung HP LaserJet 4000 (umgeleitet 3)", "Printer |HP LaserJet 4000 (umgeleitet 3)|"}},
      // The first part of a name only counts for redirected printers; the default printer never
      // stands in for a missing one.
      {"HP LaserJet 4000", "", "Archiv", {"Error Printer HP LaserJet 4000", "Default Printer Archiv"}},
      {"Nirgendwo", "", "Archiv", {"Error Printer Nirgendwo", "Default Printer Archiv"}},
      {"", "", "Archiv", {"Default Printer Archiv"}},
  };
  // Each printer read anew, and all from queues kept from one document to the next (the service's
  // way): the same printers found, the same traces.
  const auto kept = std::make_shared<platform::print::QueueCache>();
  for (const auto& queues : {std::shared_ptr<platform::print::QueueCache>(), kept, kept}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("configured \"" + c.configured + "\"" + (queues ? " with kept queues" : ""));
      traces.clear();
      TPRINT print = printerDocument(c.configured, "Druckertest M\x81ller", queues);
      const bool opened = print.Open();
      EXPECT_EQ(opened, !c.queue.empty());
      EXPECT_EQ(print.gdiInfo()->cPrinter, c.selected);
      for (const std::string& line : c.lines) EXPECT_TRUE(traced(line)) << line;
      if (!opened) {
        EXPECT_EQ(print.printer(), nullptr);
        EXPECT_FALSE(traced("Printer Init"));
        EXPECT_FALSE(anyJobLeft());
        continue;
      }
      EXPECT_TRUE(traced("Printinfo Druckertest M\x81ller"));
      EXPECT_TRUE(traced("Printer Start Doc |Druckertest M\x81ller|"));
      // The printer test job.
      print.NewPage();
      print.SayAt("test", 10, 0);
      print.Quit();
      EXPECT_EQ(print.printer(), nullptr);
      const std::string job = lastJobAttributes(c.queue);
      EXPECT_NE(job.find("job-name (nameWithoutLanguage) = Druckertest M\xc3\xbcller"), std::string::npos) << job;
      EXPECT_NE(findWord(words(printed(c.queue)), "test"), nullptr);
    }
  }
}

TEST_F(TprintPrinterTest, KeptQueuesFindAPrinterAddedOrRemovedSinceTheirLastDocument) {
  const auto queues = std::make_shared<platform::print::QueueCache>();
  TPRINT first = printerDocument("Buero", "Erstes", queues);
  ASSERT_TRUE(first.Open());
  first.Quit();

  // Added after the printer list was kept: found by its description all the same.
  ASSERT_TRUE(spooler().addPdfQueue("Neu", "Neuer Drucker"));
  TPRINT added = printerDocument("Neuer Drucker", "Neu da", queues);
  ASSERT_TRUE(added.Open());
  added.NewPage();
  added.SayAt("neu", 1, 0);
  added.Quit();
  EXPECT_EQ(added.spooledJob().queue, "Neu");
  EXPECT_NE(findWord(words(printed("Neu")), "neu"), nullptr);

  // Removed after it was kept: not installed, as for a printer never seen.
  ASSERT_EQ(spooler().admin("/usr/sbin/lpadmin", {"-x", "Neu"}), 0);
  traces.clear();
  TPRINT removed = printerDocument("Neuer Drucker", "Weg", queues);
  EXPECT_FALSE(removed.Open());
  EXPECT_TRUE(traced("Error Printer Neuer Drucker"));
  EXPECT_FALSE(traced("Printer Init"));
}

TEST_F(TprintPrinterTest, APrinterThatTakesNoJobsOpensNothingOrGetsNoJob) {
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsreject", {"Buero"}), 0);
  TPRINT refused = printerDocument("Buero", "Abgewiesen");
  EXPECT_FALSE(refused.Open());
  EXPECT_TRUE(traced("ERROR START DOC |Abgewiesen|"));
  EXPECT_EQ(refused.printer(), nullptr);
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsaccept", {"Buero"}), 0);

  // Taken at the start, refused at the end.
  TPRINT late = printerDocument("Buero", "Zu spaet");
  ASSERT_TRUE(late.Open());
  late.NewPage();
  late.SayAt("verloren", 1, 0);
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsreject", {"Buero"}), 0);
  late.Quit();
  EXPECT_EQ(late.printer(), nullptr);
  EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                          [](const std::string& t) { return t.rfind("ERROR END DOC |Zu spaet|", 0) == 0; }));
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsaccept", {"Buero"}), 0);
  EXPECT_FALSE(anyJobLeft());
}

// One document, drawn on both targets.
void invoice(TPRINT& print, const std::string& form) {
  print.NewPage();
  print.Image(form, 20, 50, 30, 40);
  print.SayAt("Rechnung 4711", 1, 0);
  print.SayAt(
      "Gr\x81\xe1"
      "e aus K\x94ln",
      3, 10);
  print.SayAt("Mitte", 30, 40);
  print.SayAt("XYZSumme", 45, -3);
  print.SayAt("Unten", 60, 0);
  print.NewPage();
  print.SayAt("Seite2", 1, 5);
  print.Quit();
}

TEST_F(TprintPrinterTest, TheSameDocumentOnPaperAndInPdfHasItsTextAndPicturesAtTheSamePlaces) {
  const std::string form = dir.file("form.jpg");
  makeForm(form);
  const std::string pdfFile = dir.file("invoice.pdf");
  TPRINT pdf{TPDFINFO(pdfFile)};
  ASSERT_TRUE(pdf.Open());
  invoice(pdf, form);
  TPRINT paper = printerDocument("Archiv", "Rechnung 4711");
  ASSERT_TRUE(paper.Open());
  invoice(paper, form);
  const std::string job = printed("Archiv");

  ASSERT_EQ(pageCount(pdfFile), 2);
  ASSERT_EQ(pageCount(job), 2);
  const std::vector<Word> inPdf = words(pdfFile);
  const std::vector<Word> onPaper = words(job);
  for (int page : {1, 2}) EXPECT_EQ(pageWords(inPdf, page), pageWords(onPaper, page)) << "page " << page;
  EXPECT_EQ(pageWords(onPaper, 1),
            (std::vector<std::string>{"Rechnung", "4711", "Grüße", "aus", "Köln", "Mitte", "Summe", "Unten"}));
  // The two grids differ (rows of 1/6 inch from the top edge in the PDF, 70 rows over the printable
  // area on the printer), but every word stays within one row and half a column of its place.
  for (const Word& w : inPdf) {
    SCOPED_TRACE(w.text);
    const Word* other = findWord(onPaper, w.text, w.page);
    ASSERT_NE(other, nullptr);
    EXPECT_NEAR(other->xMin, w.xMin, 3.6);
    EXPECT_NEAR(other->yMax, w.yMax, 12);
  }
  // The picture: top edge 20 mm, left edge 50 mm, 30 mm high and 40 mm wide on both.
  const auto pdfPage = render(dir, pdfFile, 1, 72);
  const auto paperPage = render(dir, job, 1, 72);
  for (const auto& [x, y, dark] : std::vector<std::tuple<double, double, bool>>{{70, 22, true},
                                                                                {70, 45, true},
                                                                                {52, 35, true},
                                                                                {88, 35, true},
                                                                                {70, 17, false},
                                                                                {70, 53, false},
                                                                                {47, 35, false},
                                                                                {93, 35, false}}) {
    SCOPED_TRACE(std::to_string(x) + " mm, " + std::to_string(y) + " mm");
    const int a = pdfPage.atPoints(x * kPointsPerMm, y * kPointsPerMm, 72);
    const int b = paperPage.atPoints(x * kPointsPerMm, y * kPointsPerMm, 72);
    EXPECT_EQ(a < 200, dark);
    EXPECT_EQ(b < 200, dark);
  }
}

TEST_F(TprintPrinterTest, LayoutFilesDrawTheirTextsAndPicturesAndSkipWhatTheyCannotDraw) {
  const std::string folder = dir.file("pic");
  std::filesystem::create_directories(folder);
  makeForm(folder + "/brief.jpg");
  // Coordinates in 1/7.7 mm; texts in the Windows code page.
  const std::string rpt = folder + "/brief.rpt";
  tests::support::writeFile(rpt,
                            "BITMAP;brief.jpg;77;77;1540;2156\r\n"
                            "TEXT;Gr\xfc\xdf"
                            "e;77;462;x;x;x;Courier New,0,-16,0,400,0,0\r\n"
                            "TEXT;Unterstrichen;77;539;;;;Courier New,0,-16,0,400,0,1\r\n"
                            "TEXT;Klein;385;462;;;;Courier New,0,-11\r\n"
                            "TEXT;Falschcode;77;616;;;;Courier New,0,-14,0\r\n"
                            "TEXT;Zuwenig;77;693\r\n"
                            "TEXT;Ohnehoehe;77;770;;;;Courier New,0\r\n"
                            "TEXT;Ungezahlt;zehn;;;;;Courier New,0,-16\r\n"
                            "HLINE;1;2;3\r\n"
                            "KOMMENTAR;irgendwas\r\n"
                            "BITMAP;fehlt.jpg;77\r\n");
  for (bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "with pictures" : "lPic false");
    TPRINT print = printerDocument("Archiv");
    print.gdiInfo()->lPic = pictures;
    ASSERT_TRUE(print.Open());
    print.NewPage();
    print.Layout(dir.file("PIC/Brief.RPT"));  // any letter case
    print.Layout(dir.file("pic/missing.rpt"));
    print.SayAt("Rastertext", 40, 0);  // the row grid is back
    print.Quit();
    const std::string job = printed("Archiv");
    const std::vector<Word> list = words(job);
    EXPECT_NE(findWord(list, "Rastertext"), nullptr);
    EXPECT_NEAR(findWord(list, "Rastertext")->xMin, kOffset, 0.5);
    if (!pictures) {
      EXPECT_EQ(pageWords(list, 1), std::vector<std::string>{"Rastertext"});
      continue;
    }
    std::vector<std::string> drawn = pageWords(list, 1);
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"Grüße", "Klein", "Rastertext", "Ungezahlt", "Unterstrichen"}));
    // "Grüße" at 10 mm across, its cell starting 60 mm down, in 12 points (Courier New advances 0.6
    // of the size); code -11 is 8 points; a column that is no number counts as 0.
    const Word* big = findWord(list, "Grüße");
    EXPECT_NEAR(big->xMin, 10 * kPointsPerMm, 0.5);
    EXPECT_NEAR(big->xMax - big->xMin, 5 * 7.2, 0.3);
    const Word* small = findWord(list, "Klein");
    EXPECT_NEAR(small->xMin, 50 * kPointsPerMm, 0.5);
    EXPECT_NEAR(small->xMax - small->xMin, 5 * 4.8, 0.3);
    EXPECT_NEAR(findWord(list, "Ungezahlt")->xMin, 0, 0.5);

    const auto page = render(dir, job, 1, 150);
    auto at = [&](double xMm, double yMm) { return page.atPoints(xMm * kPointsPerMm, yMm * kPointsPerMm, 150); };
    // The picture from 10 mm, 10 mm, 280 mm high and 200 mm wide (its black top eighth 35 mm).
    EXPECT_LT(at(100, 12), 60);
    EXPECT_LT(at(100, 40), 60);
    EXPECT_NEAR(at(100, 150), 153, 25);
    EXPECT_NEAR(at(205, 285), 153, 25);
    EXPECT_GT(at(100, 8), 240);
    EXPECT_GT(at(100, 292), 240);
    EXPECT_GT(at(8, 150), 240);
    EXPECT_GT(at(212, 150), 240);
    // Only the underlined line has an unbroken dark stroke under it.
    auto longestDarkRun = [&](const Word* w) {
      int best = 0;
      for (double y = w->yMax - 3; y <= w->yMax + 2; y += 0.25) {
        int run = 0;
        for (double x = w->xMin; x <= w->xMax; x += 0.5) {
          run = page.atPoints(x, y, 150) < 100 ? run + 1 : 0;
          best = std::max(best, run);
        }
      }
      return best * 0.5 / (w->xMax - w->xMin);
    };
    EXPECT_GT(longestDarkRun(findWord(list, "Unterstrichen")), 0.9);
    EXPECT_LT(longestDarkRun(big), 0.5);
  }
  EXPECT_TRUE(traced("Layout " + dir.file("PIC/Brief.RPT")));
}

TEST_F(TprintPrinterTest, Code39BarsReadBackWithTheirReadableLine) {
  struct Case {
    int size;
    int info;
    double down, right;  // readable line from the bar code, mm
  };
  const std::vector<Case> cases = {{20, 1, 2, 9}, {28, 1, 3, 15}, {20, 0, 0, 0}};
  TPRINT print = printerDocument("Archiv");
  ASSERT_TRUE(print.Open());
  for (const Case& c : cases) {
    print.nCode39 = c.size;
    print.NewPage();
    print.Code39("  *0000004711*  ", 50, 20, c.info);
    print.SayAt("Rastertext", 40, 0);
  }
  print.nCode39 = 0;
  print.NewPage();
  print.Code39("*0000004711*", 50, 20, 1);
  print.Quit();
  const std::string job = printed("Archiv");
  ASSERT_EQ(pageCount(job), 4);
  const std::vector<Word> list = words(job);

  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string image = dir.file("code" + std::to_string(page));
    // The top 85 mm of the page, where the bar code stands.
    runCommand({"pdftoppm", "-gray", "-r", "600", "-x", "0", "-y", "0", "-W", "4960", "-H", "2000", "-f",
                std::to_string(page), "-l", std::to_string(page), "-singlefile", job, image});
    const std::string read =
        runCommand({"zbarimg", "-q", "--raw", "-Sdisable", "-Scode39.enable", image + ".pgm"}).output;
    if (page == 4) {
      EXPECT_EQ(read, "");  // nCode39 0: no bar code
      EXPECT_EQ(pageWords(list, 4), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(read, "0000004711\n");
    const Case& c = cases[static_cast<std::size_t>(page - 1)];
    // Where the bars are: the leftmost dark pixel and the bottom of the bars, looked for left of
    // where a readable line may begin.
    const auto rendered = render(dir, job, page, 300);
    double left = 1e9, bottom = 0;
    for (double y = 30 * kPointsPerMm; y < 70 * kPointsPerMm; y += 0.24) {
      for (double x = 15 * kPointsPerMm; x < 28 * kPointsPerMm; x += 0.24) {
        if (rendered.atPoints(x, y, 300) < 100) {
          left = std::min(left, x);
          bottom = std::max(bottom, y);
        }
      }
    }
    EXPECT_NEAR(left, 20 * kPointsPerMm, 0.5);
    const Word* readable = findWord(list, "*0000004711*", page);
    if (c.info == 0) {
      EXPECT_EQ(readable, nullptr);
      continue;
    }
    ASSERT_NE(readable, nullptr);
    EXPECT_NEAR(readable->xMin - left, c.right * kPointsPerMm, 0.5);
    // Both stand on baselines one reference ascent below their rows: the readable line's baseline
    // lies the distance lower than the bars' bottom edge (7-point Liberation Mono reaches 0.3 of its
    // size below the baseline).
    EXPECT_NEAR(readable->yMax - 0.3 * 7 - bottom, c.down * kPointsPerMm, 0.6);
  }
  EXPECT_TRUE(traced("DRUCK BARCODE INFO"));
  EXPECT_TRUE(traced("DRUCK BARCODE"));
}

TEST_F(TprintPrinterTest, ArchiveTextSmallFontNegativeColumnsRowCorrectionAndPaperCodes) {
  TPRINT print = printerDocument("Archiv");
  ASSERT_TRUE(print.Open());
  print.NewPage();
  print.SayDms("   ARCHIVINDEX 0000004711   ", 2, 0);
  print.SayAt("ABCDrei", 5, -3);
  print.SayAt("vorher", 6, 0);
  print.SayAt(std::string(81, 'b'), 7, 0);
  print.SayAt("ABCklein", 8, -3);  // the small font keeps the whole text
  print.NewPage();
  print.nXkor = 50;
  print.SayAt("korrigiert", 10, 0);
  print.Quit();
  const std::string job = printed("Archiv");
  const std::vector<Word> list = words(job);

  // The index text is in the text layer, but white on the paper.
  const Word* index = findWord(list, "0000004711", 1);
  ASSERT_NE(index, nullptr);
  EXPECT_NEAR(index->xMin - findWord(list, "ARCHIVINDEX", 1)->xMin, 12 * 4.2, 0.5);
  const auto page = render(dir, job, 1, 150);
  int dark = 0;
  for (double x = index->xMin; x < index->xMax; x += 0.5) {
    for (double y = index->yMin; y < index->yMax; y += 0.5) dark += page.atPoints(x, y, 150) < 200;
  }
  EXPECT_EQ(dark, 0);

  const Word* cut = findWord(list, "Drei", 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_NEAR(cut->xMin, kOffset, 0.5);
  auto advance = [&](const std::string& text, int onPage) {
    const Word* w = findWord(list, text, onPage);
    return w == nullptr ? 0.0 : (w->xMax - w->xMin) / static_cast<double>(text.size());
  };
  EXPECT_NEAR(advance("vorher", 1), 7.2, 0.05);
  EXPECT_NEAR(advance(std::string(81, 'b'), 1), 4.2, 0.05);
  EXPECT_NEAR(advance("ABCklein", 1), 4.2, 0.05);
  EXPECT_NEAR(findWord(list, "ABCklein", 1)->xMin, kOffset, 0.5);
  EXPECT_NEAR(advance("korrigiert", 2), 4.2, 0.05);  // the rest of the document stays small
  // Row 10 of 70 plus 50 pixels of row correction.
  const double baseline = kOffset + 10 * kPrintableHeight / 70 + kAscent + 50 * 72.0 / 600;
  EXPECT_NEAR(findWord(list, "korrigiert", 2)->yMax - 0.3 * 7, baseline, 0.6);

  // Paper code 5: an A5 page with a grid of 55 x 47.
  TPRINT a5 = printerDocument("Archiv");
  a5.nPaper = 5;
  ASSERT_TRUE(a5.Open());
  EXPECT_EQ(a5.nXmax, 210);
  EXPECT_EQ(a5.nYmax, 148);
  a5.NewPage();
  a5.SayAt("Spalte10", 0, 10);
  a5.Quit();
  const std::string small = printed("Archiv");
  EXPECT_EQ(pdfInfo(small, "Page size").substr(0, 16), "420 x 595 pts (A");
  const std::vector<Word> a5Words = words(small);
  const Word* w = findWord(a5Words, "Spalte10");
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->xMin, kOffset + 10 * (420 - 24) / 47.0, 0.5);
  EXPECT_TRUE(traced("Set Paper 5"));
}

}  // namespace
}  // namespace output::layout
