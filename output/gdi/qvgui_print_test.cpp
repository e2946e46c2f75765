// The printing class against a real spooler: printers listed and found, documents printed as one job
// whose PDF keeps its text at the right places, shapes and pictures on the page, device modes in the
// job, refusals and jobs that never started.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "output/gdi/gdi_test_support.h"
#include "output/gdi/qvgui.h"

namespace output::gdi {
namespace {

using namespace testing;

class PrintTest : public SpoolerTest {};

TEST_F(PrintTest, PrintersAreListedWithDescriptionsAndFoundByEither) {
  QVGUI gui;
  gui.New();
  EXPECT_EQ(gui.Error, 0);
  EXPECT_EQ(gui.Printers, (std::vector<std::string>{"Archiv", "Buero"}));
  // Descriptions come in as UTF-8 and are the system's code page 850 here.
  EXPECT_EQ(gui.Ports, (std::vector<std::string>{"NevaDATA PDF", "B\x81ro Laser, 2. Stock"}));
  EXPECT_EQ(gui.PrinterDefault, "Archiv");

  struct Case {
    std::optional<std::string> name;
    std::string expected;
  } cases[] = {{"Archiv", "Archiv"},
               {"NevaDATA PDF", "NevaDATA PDF"},
               {"B\x81ro Laser, 2. Stock", "B\x81ro Laser, 2. Stock"},
               {std::nullopt, "Archiv"}};
  for (const Case& c : cases) {
    QVGUI selected;
    selected.New();
    selected.SelectPrinter(c.name, false);
    EXPECT_EQ(selected.Error, 0) << c.expected;
    EXPECT_EQ(selected.PrinterName, c.expected);
    EXPECT_NE(selected.hDC, 0);
    selected.End();
  }
}

TEST_F(PrintTest, SelectionMeasuresThePageAndListsPapersAndBins) {
  auto gui = open("NevaDATA PDF");
  ASSERT_EQ(gui->Error, 0);
  EXPECT_EQ(traces,
            (std::vector<std::string>{"Printer Select 1", "Printer Select 2", "Printer Select 3", "Printer Select 4"}));
  // A4 at 600 dpi with the driver's 12-point margins; the printer's own font is Courier New at 12
  // points (Liberation Mono has its metrics): cell 113 pixels high, 60 wide, ascent 83.
  const std::array<long, 17> a4{289, 201, 6817, 4758, 600, 600, 7017, 4958, 100, 100, 113, 60, 59, 79, 1, 83, 9};
  EXPECT_EQ(gui->DEVCAPS, a4);
  EXPECT_EQ(gui->MAXROW, 58);
  EXPECT_EQ(gui->MAXCOL, 78);
  ASSERT_EQ(gui->PaperNames.size(), 4u);
  EXPECT_EQ(gui->PaperNames[0], (PaperName{"A4", "9", "2099", "2970"}));
  EXPECT_EQ(gui->PaperNames[3].id, "40");  // the German standard fanfold
  EXPECT_EQ(
      gui->BINNAMES,
      (std::vector<BinName>{{"Automatic", "7"}, {"Upper", "1"}, {"Lower", "2"}, {"Manual", "4"}, {"Tray 3", "259"}}));
  EXPECT_EQ(gui->FONTS.names, (std::vector<std::string>{"*", "DEFAULT"}));
  EXPECT_EQ(gui->FONTS.handles[0], gui->FONTS.reference);
  EXPECT_EQ(gui->REGIONS.handles, (std::vector<Handle>{0, 0}));

  // Paper, then orientation: a landscape A5 page.
  gui->SetDevMode(kDmPaperSize, 11).SetDevMode(kDmOrientation, 2);
  EXPECT_EQ(gui->DEVCAPS[14], 2);
  EXPECT_EQ(gui->DEVCAPS[16], 11);
  EXPECT_EQ(gui->DEVCAPS[7], 4958);  // A5 landscape is as wide as A4 is
  EXPECT_EQ(gui->DEVCAPS[6], 3500);
  // Two flags at once change nothing, but measure again.
  gui->SetDevMode(3, 9);
  EXPECT_EQ(gui->DEVCAPS[16], 11);
  gui->End();
}

TEST_F(PrintTest, AnUnknownPrinterIsNotSelected) {
  auto gui = open("Nirgendwo Drucker");
  EXPECT_EQ(gui->Error, 1);
  EXPECT_EQ(gui->PrinterName, "");
  EXPECT_EQ(gui->hDC, 0);
  EXPECT_EQ(traces, (std::vector<std::string>{"Printer Select 4"}));
  gui->End();  // nothing to delete

  // The print dialog has no screen here: it counts as cancelled.
  QVGUI dialog;
  dialog.New();
  dialog.SelectPrinter(std::string(), false);
  EXPECT_EQ(dialog.Error, 1);
  EXPECT_EQ(dialog.PrinterName, "");
  EXPECT_EQ(std::vector<long>({dialog.nFromPage, dialog.nToPage, dialog.nCopies, dialog.nWhatToPrint}),
            std::vector<long>({0, 0, 1, 1}));
  dialog.End();
}

TEST_F(PrintTest, ADocumentIsOneJobWithItsTextAtItsPlaces) {
  auto gui = open("Archiv");
  ASSERT_EQ(gui->Error, 0);
  gui->SetUnits(4, 70, 80);
  gui->DefineFont("f0", "courier new", 12);
  gui->DefineFont("f1", "Arial", 7);
  gui->Startdoc("Rechnung \x84 4711");  // CP850 for "Rechnung ä 4711"
  ASSERT_EQ(gui->Error, 0);
  gui->Startpage();
  gui->Say(10, 5, "Rechnung Nr. 4711", "f0");
  gui->Say(12, 5,
           "Gr\x81\xe1"
           "e aus K\x94ln",
           "f0");  // "Grüße aus Köln"
  gui->Say(20, 40, "ARCHIVINDEX 0000004711", "f1", Colour(255, 255, 255));
  gui->Say(30, 5, "Zeile1\r\nZeile2", "f0");
  gui->Endpage();
  gui->Startpage();
  gui->ROWKOR = 50;
  gui->Say(10, 5, "Seite2", "f0");
  gui->Endpage();
  gui->Enddoc();
  EXPECT_EQ(gui->Error, 0);
  gui->End();

  const std::string job = lastJobAttributes("Archiv");
  EXPECT_NE(job.find("job-name (nameWithoutLanguage) = Rechnung \xc3\xa4 4711"), std::string::npos) << job;
  const std::string pdf = printed("Archiv");
  EXPECT_EQ(tests::support::pageCount(pdf), 2);
  const std::vector<Word> list = words(pdf);
  // Row 10 of 70 and column 5 of 80 over the printable area, which starts 100 pixels in; the text
  // stands on the baseline one ascent (83 pixels) below the row.
  const double x = points(100 + 5 * 4758 / 80);
  const double baseline = points(100 + 10 * 6817 / 70 + 83);
  const Word* first = findWord(list, "Rechnung", 1);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->xMin, x, 0.5);
  EXPECT_LT(first->yMin, baseline);
  EXPECT_GT(first->yMax, baseline);
  EXPECT_NEAR(baseline - first->yMin, 12 * 0.83, 1.5);
  const Word* umlauts = findWord(list,
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e",
                                 1);
  ASSERT_NE(umlauts, nullptr);
  EXPECT_NEAR(umlauts->yMin - first->yMin, points(2 * 6817 / 70.0), 0.5);
  EXPECT_NE(findWord(list, "K\xc3\xb6ln", 1), nullptr);
  // The white archive text is in the text layer.
  const Word* index = findWord(list, "0000004711", 1);
  ASSERT_NE(index, nullptr);
  EXPECT_NEAR(index->xMin - findWord(list, "ARCHIVINDEX", 1)->xMin, 0, 200);
  // Lines of one Say step by the reference font's cell (113 pixels).
  const Word* line1 = findWord(list, "Zeile1", 1);
  const Word* line2 = findWord(list, "Zeile2", 1);
  ASSERT_TRUE(line1 != nullptr && line2 != nullptr);
  EXPECT_NEAR(line2->yMin - line1->yMin, points(113), 0.3);
  // The row correction moves every line down.
  const Word* second = findWord(list, "Seite2", 2);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second->yMin - first->yMin, points(50), 0.3);
}

TEST_F(PrintTest, ShapesAndPicturesReachThePage) {
  const std::string picture = dir.file("form.bmp");
  // 200 x 100 pixels: the left half blue, the right half green.
  writeBmp(picture, 200, 100, [](int x, int) { return x < 100 ? 0x0000FFu : 0x00FF00u; });
  auto gui = open("Archiv");
  ASSERT_EQ(gui->Error, 0);
  gui->SetUnits(1);  // millimetres from the paper's edge
  gui->DefineBrush("black", 0, 0).DefineBrush("red", 0, Colour(255, 0, 0)).DefinePen("none", 5);
  gui->Startdoc("shapes");
  gui->Startpage();
  gui->Rectangle(20, 20, 40, 60, "none", "black");
  EXPECT_EQ(gui->Error, 1);
  gui->Ellipse(20, 100, 60, 180, "none", "red");
  // Width 0: kept in proportion (a 30 mm high picture of 2:1 is 60 mm wide); an extent twice the
  // size gives four tiles.
  gui->Picture(100, 20, 30, 0, picture, 60, 120);
  // Clipped to a region, then no clipping: the picture is clipped only to its own area.
  gui->DefineRectRgn("clip", 200, 20, 210, 40);
  gui->SelectClipRgn("clip");
  gui->DeleteClipRgn();
  gui->Picture(200, 100, 20, 40, picture);
  gui->Endpage();
  gui->Enddoc();
  gui->End();

  const ColourImage page = renderColour(dir, printed("Archiv"), 50);
  ASSERT_GT(page.width, 0);
  const double mm = 72 / 25.4;
  EXPECT_EQ(page.pixel(40 * mm, 30 * mm), 0x000000u);   // inside the rectangle
  EXPECT_EQ(page.pixel(70 * mm, 30 * mm), 0xFFFFFFu);   // beside it
  EXPECT_EQ(page.pixel(140 * mm, 40 * mm), 0xFF0000u);  // the ellipse's centre
  EXPECT_EQ(page.pixel(102 * mm, 22 * mm), 0xFFFFFFu);  // outside the ellipse, inside its box
  // Tiles of 60 x 30 mm from (100, 20): blue then green in each tile, two by two.
  for (const double row : {110.0, 140.0}) {
    for (const double column : {20.0, 80.0}) {
      EXPECT_TRUE(near(page.pixel((column + 15) * mm, row * mm), 0x0000FFu)) << row << " " << column;
      EXPECT_TRUE(near(page.pixel((column + 45) * mm, row * mm), 0x00FF00u)) << row << " " << column;
    }
  }
  EXPECT_EQ(page.pixel(150 * mm, 110 * mm), 0xFFFFFFu);          // beyond the extent
  EXPECT_TRUE(near(page.pixel(135 * mm, 210 * mm), 0x00FF00u));  // the second picture, whole
  EXPECT_TRUE(near(page.pixel(105 * mm, 218 * mm), 0x0000FFu));
}

TEST_F(PrintTest, ClipRegionsAndTheViewportOriginShapeWhatIsDrawn) {
  auto gui = open("Archiv");
  gui->SetUnits(1);
  gui->DefineBrush("black", 0, 0).DefinePen("none", 5);
  gui->DefineEllipticRgn("oval", 20, 20, 60, 100);
  gui->DefineRectRgn("cut", 30, 50, 50, 70);
  gui->CombineRgn("ring", "oval", "cut", 4);  // the oval less the cut
  gui->CombineRgn("ring", "cut", "oval", 2);  // a name already stored: nothing changes
  gui->CombineRgn("lost", "oval", "nichtda", 2);
  EXPECT_EQ(std::get<long long>(gui->GetObjByName("lost", 'R')), 0);
  gui->Startdoc("clip");
  gui->SelectClipRgn("ring");
  gui->Startpage();  // the page starts with the object's clip region
  gui->FillRect(20, 20, 60, 100, "black");
  gui->DeleteClipRgn();
  gui->SetViewPortOrg(0, 100);
  gui->Rectangle(70, 20, 80, 30, "none", "black");
  gui->Endpage();
  gui->Enddoc();
  gui->End();
  const ColourImage page = renderColour(dir, printed("Archiv"), 50);
  const double mm = 72 / 25.4;
  EXPECT_EQ(page.pixel(30 * mm, 40 * mm), 0x000000u);  // inside the oval
  EXPECT_EQ(page.pixel(60 * mm, 40 * mm), 0xFFFFFFu);  // in the cut
  EXPECT_EQ(page.pixel(21 * mm, 21 * mm), 0xFFFFFFu);  // outside the oval, inside its box
  // The origin moves the rectangle by 100 mm less the printable area's offset (100 pixels).
  const double shift = 100 - 100 * 25.4 / 600;
  EXPECT_EQ(page.pixel((25 + shift) * mm, 75 * mm), 0x000000u);
  EXPECT_EQ(page.pixel(25 * mm, 75 * mm), 0xFFFFFFu);
}

TEST_F(PrintTest, DeviceModeReachesTheJob) {
  auto gui = open("Archiv");
  ASSERT_EQ(gui->Error, 0);
  gui->SetDevMode(kDmPaperSize, 11)
      .SetDevMode(kDmDefaultSource, 2)
      .SetDevMode(kDmMediaType, 3)
      .SetDevMode(kDmColor, 1)
      .SetDevMode(kDmPrintQuality, -1);
  EXPECT_TRUE(traces.size() == 4u) << traces.back();  // nothing refused
  gui->Startdoc("media");
  gui->Startpage();
  gui->TextOut(10, 10, "A5");
  gui->Endpage();
  gui->Enddoc();
  gui->End();
  const std::string job = lastJobAttributes("Archiv");
  for (const char* expected :
       {"media-source=bottom", "media-type=photographic-glossy", "x-dimension=14817", "y-dimension=20990",
        "print-color-mode (keyword) = monochrome", "print-quality (enum) = draft"}) {
    EXPECT_NE(job.find(expected), std::string::npos) << expected << "\n" << job;
  }
  const tests::support::CommandResult info = runCommand({"pdfinfo", printed("Archiv")});
  EXPECT_NE(info.output.find("420 x 595 pts (A5)"), std::string::npos) << info.output;
}

TEST_F(PrintTest, ValuesTheQueueDoesNotSupportAreRefusedWithATrace) {
  struct Case {
    long what, value;
    const char* trace;
  } cases[] = {
      {kDmDefaultSource, 5, "ERROR DEVMODE 512 5: paper source 5 not supported by Archiv"},
      {kDmPaperSize, 8, "ERROR DEVMODE 2 8: paper 8 not supported by Archiv"},
      {kDmMediaType, 260, "ERROR DEVMODE 33554432 260: media type 260 not supported by Archiv"},
      {kDmPrintQuality, 1200, "ERROR DEVMODE 1024 1200: resolution 1200 dpi not supported by Archiv"},
      {kDmCopies, 0, "ERROR DEVMODE 256 0: copies 0 not supported by Archiv"},
  };
  auto gui = open("Archiv");
  for (const Case& c : cases) {
    traces.clear();
    gui->SetDevMode(c.what, c.value);
    EXPECT_EQ(traces, std::vector<std::string>{c.trace});
    EXPECT_EQ(gui->Error, 0);  // refused fields are no error of the object
  }
  EXPECT_EQ(gui->DEVCAPS[16], 9);  // still A4
  // A field the driver does not declare (no scale here) is left without a word.
  traces.clear();
  gui->SetDevMode(kDmScale, 50);
  EXPECT_EQ(traces, std::vector<std::string>{});
  gui->Startdoc("refused");
  gui->Startpage();
  gui->TextOut(10, 10, "x");
  gui->Endpage();
  gui->Enddoc();
  gui->End();
  const std::string job = lastJobAttributes("Archiv");
  EXPECT_EQ(job.find("media-source"), std::string::npos) << job;
  EXPECT_EQ(job.find("envelope"), std::string::npos);
  printed("Archiv");
}

TEST_F(PrintTest, AnUnfinishedOrKilledPrintLeavesNoJob) {
  const std::string jobsBefore = lastJobAttributes("Buero");
  {
    auto gui = open("Buero");
    gui->Startdoc("abandoned");
    gui->Startpage();
    gui->Say(1, 1, "never printed");
    gui->End();  // without Enddoc
  }
  const pid_t child = ::fork();
  if (child == 0) {
    QVGUI gui;
    gui.New();
    gui.SelectPrinter("Buero", false);
    gui.Startdoc("killed");
    gui.Startpage();
    gui.Say(1, 1, "never printed");
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(spooler().waitIdle());
  EXPECT_FALSE(std::filesystem::exists(spooler().output("Buero")));
  EXPECT_EQ(lastJobAttributes("Buero"), jobsBefore);
}

// A printer selected once serves many documents: its spooler connection is kept between them, and
// one that the spooler has closed meanwhile is replaced.
TEST_F(PrintTest, APrinterKeptForManyDocumentsPrintsEachAfterTheSpoolerRestarted) {
  auto gui = open("Archiv");
  ASSERT_EQ(gui->Error, 0);
  gui->DefineFont("f0", "courier new", 12);
  gui->DefineFont("f1", "courier new", 7);
  const auto print = [&](const std::string& title) {
    gui->Startdoc(title);
    gui->Startpage();
    gui->Say(10, 5, title + " Text", "f0");
    gui->Say(60, 5, title + " 0000004711", "f1");
    gui->Endpage();
    gui->Enddoc();
  };
  print("Erstes");
  ASSERT_EQ(gui->Error, 0);
  const std::string first = printed("Archiv");
  EXPECT_NE(findWord(words(first), "Erstes"), nullptr);
  // Both sizes of the one font file draw from one embedded font.
  const std::vector<std::string> fonts = splitLines(runCommand({"/usr/bin/pdffonts", first}).output);
  ASSERT_EQ(fonts.size(), 3u) << runCommand({"/usr/bin/pdffonts", first}).output;
  EXPECT_NE(fonts[2].find("LiberationMono"), std::string::npos) << fonts[2];

  ASSERT_TRUE(spooler().restart());
  print("Zweites");
  EXPECT_EQ(gui->Error, 0) << (traces.empty() ? "" : traces.back());
  const std::vector<Word> second = words(printed("Archiv"));
  EXPECT_NE(findWord(second, "Zweites"), nullptr);
  EXPECT_NE(findWord(second, "0000004711"), nullptr);
  print("Drittes");
  EXPECT_EQ(gui->Error, 0);
  EXPECT_NE(findWord(words(printed("Archiv")), "Drittes"), nullptr);
  gui->End();
}

TEST_F(PrintTest, AQueueThatTakesNoJobsFailsTheDocument) {
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsreject", {"Buero"}), 0);
  auto gui = open("Buero");
  gui->Startdoc("rejected");
  EXPECT_EQ(gui->Error, 1);
  EXPECT_EQ(traces.back(), "ERROR START DOC: printer Buero does not accept jobs");
  gui->End();
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsaccept", {"Buero"}), 0);

  // Taken at the start, refused at the end: the end reports it.
  auto late = open("Buero");
  late->Startdoc("late");
  ASSERT_EQ(late->Error, 0);
  late->Startpage();
  late->Say(1, 1, "x");
  late->Endpage();
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsreject", {"Buero"}), 0);
  late->Enddoc();
  EXPECT_EQ(late->Error, 1);
  EXPECT_EQ(traces.back().rfind("ERROR END DOC |late|: job refused by Buero", 0), 0u) << traces.back();
  late->End();
  ASSERT_EQ(spooler().admin("/usr/sbin/cupsaccept", {"Buero"}), 0);
}

// A spooler of its own with a queue whose driver has no print-quality option (the generic
// PostScript printer): it still answers one quality and one resolution, but offers no choice.
class PlainQueueTest : public SpoolerTest {};

TEST_F(PlainQueueTest, FieldsTheDriverDoesNotDeclareAreLeftWithoutATrace) {
  ASSERT_TRUE(spooler().addQueue("Zeilen", "Zeilendrucker"));
  auto gui = open("Zeilendrucker");
  ASSERT_EQ(gui->Error, 0);
  traces.clear();
  // High quality as the page output layer asks for on every print, draft, a scale, two flags at once.
  const std::pair<long, long> undeclared[] = {{kDmPrintQuality, -4}, {kDmPrintQuality, -1}, {kDmScale, 50}, {3, 9}};
  for (const auto& [what, value] : undeclared) {
    gui->SetDevMode(what, value);
    EXPECT_EQ(traces, std::vector<std::string>{}) << what << " " << value;
  }
  // A field it declares, with a value it does not take, is still an error.
  gui->SetDevMode(kDmCopies, 0);
  EXPECT_EQ(traces, std::vector<std::string>{"ERROR DEVMODE 256 0: copies 0 not supported by Zeilen"});
  gui->Error = 0;
  gui->Startdoc("plain");
  gui->Startpage();
  gui->TextOut(10, 10, "plain");
  gui->Endpage();
  gui->Enddoc();
  EXPECT_EQ(gui->Error, 0);
  // Chosen by its description, the job is known by its id on the queue that took it.
  const platform::print::JobResult job = gui->spooledJob();
  gui->End();
  EXPECT_EQ(job.queue, "Zeilen");
  const std::string attributes = lastJobAttributes("Zeilen");
  EXPECT_NE(attributes.find("job-id (integer) = " + std::to_string(job.id) + "\n"), std::string::npos) << attributes;
  EXPECT_EQ(attributes.find("print-quality"), std::string::npos) << attributes;
}

// A spooler of its own with a queue whose driver offers resolutions to choose from but no print-quality
// option: it answers one quality (normal) and two resolutions.
class SingleQualityQueueTest : public SpoolerTest {
 protected:
  static constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KVRES.PPD"
*Manufacturer: "Generic"
*Product: "(Resolution Printer)"
*ModelName: "Resolution Printer"
*ShortNickName: "Resolution Printer"
*NickName: "Resolution Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "10"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsManualCopies: True
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize FanFoldGerman/German Std Fanfold: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*PageRegion FanFoldGerman/German Std Fanfold: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea FanFoldGerman/German Std Fanfold: "12 12 600 852"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension FanFoldGerman/German Std Fanfold: "612 864"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 300dpi/300 DPI: ""
*Resolution 600dpi/600 DPI: ""
*CloseUI: *Resolution
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

  bool addQueue(const std::string& name) {
    const std::string ppd = dir.write("resolutions.ppd", kPpd);
    return spooler().admin("/usr/sbin/lpadmin",
                           {"-p", name, "-E", "-v", "file://" + spooler().output(name), "-P", ppd}) == 0;
  }

  void printPage(QVGUI& gui, const std::string& title) {
    gui.Startdoc(title);
    gui.Startpage();
    gui.TextOut(10, 10, title);
    gui.Endpage();
    gui.Enddoc();
  }
};

TEST_F(SingleQualityQueueTest, AQualityLevelIsNoErrorButARefusedResolutionIs) {
  ASSERT_TRUE(addQueue("Aufloesung"));
  auto gui = open("Aufloesung");
  ASSERT_EQ(gui->Error, 0);
  traces.clear();
  // What the page output layer sets for every A4 print (high quality comes with the paper), and the
  // draft quality of the fanfold papers: the queue has one quality, so there is nothing to refuse.
  gui->SetDevMode(kDmPaperSize, 9)
      .SetDevMode(kDmOrientation, 1)
      .SetDevMode(kDmPrintQuality, -4)
      .SetDevMode(kDmColor, 2)
      .SetDevMode(kDmPrintQuality, -1);
  EXPECT_EQ(traces, std::vector<std::string>{});
  printPage(*gui, "hoch");
  EXPECT_EQ(gui->Error, 0);
  gui->End();
  std::string job = lastJobAttributes("Aufloesung");
  EXPECT_EQ(job.find("print-quality"), std::string::npos) << job;  // the queue's own quality stays
  EXPECT_EQ(job.find("printer-resolution"), std::string::npos) << job;
  printed("Aufloesung");

  // Values of the field that the queue does not take are refused as before; a resolution it offers
  // goes with the job.
  struct Case {
    long what, value;
    const char* trace;
  } refused[] = {
      {kDmPrintQuality, 1200, "ERROR DEVMODE 1024 1200: resolution 1200 dpi not supported by Aufloesung"},
      {kDmPaperSize, 11, "ERROR DEVMODE 2 11: paper 11 not supported by Aufloesung"},
      {kDmCopies, 0, "ERROR DEVMODE 256 0: copies 0 not supported by Aufloesung"},
  };
  gui = open("Aufloesung");
  for (const Case& c : refused) {
    traces.clear();
    gui->SetDevMode(c.what, c.value);
    EXPECT_EQ(traces, std::vector<std::string>{c.trace});
  }
  traces.clear();
  gui->SetDevMode(kDmPrintQuality, 300).SetDevMode(kDmPrintQuality, -4);
  EXPECT_EQ(traces, std::vector<std::string>{});
  gui->Error = 0;
  printPage(*gui, "fein");
  EXPECT_EQ(gui->Error, 0);
  gui->End();
  job = lastJobAttributes("Aufloesung");
  EXPECT_NE(job.find("printer-resolution (resolution) = 300dpi"), std::string::npos) << job;
  EXPECT_EQ(job.find("print-quality"), std::string::npos) << job;
  printed("Aufloesung");
}

}  // namespace
}  // namespace output::gdi
