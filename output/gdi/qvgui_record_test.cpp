// Recording pages as enhanced metafiles instead of printing them, and playing a recorded page.
#include <filesystem>

#include "base/byte_order.h"
#include "output/gdi/gdi_test_support.h"
#include "output/gdi/primitives.h"
#include "output/gdi/qvgui.h"

namespace output::gdi {
namespace {

using namespace testing;

class RecordTest : public SpoolerTest {};

uint32_t le32(const std::string& bytes, std::size_t at) { return base::getLe32(base::bytes(bytes.data() + at)); }

TEST_F(RecordTest, PagesAreKeptAsMetafilesAndNothingIsPrinted) {
  const std::string picture = dir.file("logo.bmp");
  writeBmp(picture, 40, 20, [](int x, int) { return x < 20 ? 0xFF0000u : 0x0000FFu; });
  QVGUI gui;
  gui.New();
  gui.SelectPrinter("Archiv", true);
  ASSERT_EQ(gui.Error, 0);
  EXPECT_TRUE(gui.PREVIEWMODE);
  gui.SetUnits(1);
  gui.DefineFont("f0", "Arial", 12);
  gui.DefineBrush("grey", 0, Colour(200, 200, 200));
  gui.Startdoc("Vorschau");
  EXPECT_EQ(gui.DOCNAME, "Vorschau");
  for (int page = 1; page <= 3; ++page) {
    gui.Startpage();
    gui.Say(30, 20, "Seite " + std::to_string(page), "f0");
    gui.Rectangle(50, 20, 60, 80, std::nullopt, "grey");
    gui.Picture(70, 20, 10, 0, picture);
    gui.Endpage();
  }
  gui.Enddoc();
  ASSERT_EQ(gui.METAFILES.size(), 3u);
  for (const RecordedPage& page : gui.METAFILES) {
    const std::string& emf = page.metafile;
    ASSERT_GT(emf.size(), 200u);
    EXPECT_EQ(le32(emf, 0), 1u);                                      // the header record
    EXPECT_EQ(le32(emf, 40), 0x464D4520u);                            // " EMF"
    EXPECT_EQ(le32(emf, 48), emf.size());                             // its whole size
    EXPECT_EQ(le32(emf, 72), static_cast<uint32_t>(gui.DEVCAPS[3]));  // device size: printable pixels
    EXPECT_EQ(le32(emf, 76), static_cast<uint32_t>(gui.DEVCAPS[2]));
    EXPECT_EQ(le32(emf, 80), static_cast<uint32_t>(gui.DEVCAPS[1]));  // and millimetres
    EXPECT_EQ(le32(emf, 84), static_cast<uint32_t>(gui.DEVCAPS[0]));
    EXPECT_EQ(le32(emf, 32), static_cast<uint32_t>(gui.DEVCAPS[1] * 100));  // frame right, 0.01 mm
    const std::string description = emf.substr(le32(emf, 64), 2 * le32(emf, 60));
    std::string expected;
    for (const char c : std::string("qvprinter\0emf file\0\0", 20)) expected += {c, '\0'};
    EXPECT_EQ(description, expected);
    EXPECT_EQ(le32(emf, emf.size() - 20), 14u);  // ends with the end record
    EXPECT_EQ(page.widthPx, gui.DEVCAPS[3]);
    EXPECT_EQ(page.paperSize, 9);
  }
  const std::string file = dir.file("page.emf");
  writeFile(file, gui.METAFILES[1].metafile);
  EXPECT_NE(runCommand({"file", "-b", file}).output.find("Windows Enhanced Metafile"), std::string::npos);
  EXPECT_TRUE(spooler().waitIdle());
  EXPECT_FALSE(std::filesystem::exists(spooler().output("Archiv")));  // no job

  // The second page played onto a printed page lands where it was drawn.
  auto printer = open("Archiv");
  printer->Startdoc("played");
  printer->Startpage();
  EXPECT_TRUE(
      printer->state().PW_PLAYENHMETAFILE(printer->hDC, gui.METAFILES[1].metafile, {gui.DEVCAPS[2], gui.DEVCAPS[3]}));
  EXPECT_FALSE(printer->state().PW_PLAYENHMETAFILE(printer->hDC, "no metafile", {100, 100}));
  printer->Endpage();
  printer->Enddoc();
  printer->End();
  const std::string pdf = printed("Archiv");
  const std::vector<Word> list = words(pdf);
  const Word* text = findWord(list, "Seite");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(findWord(list, "2"), nullptr);
  const double mm = 72 / 25.4;
  // 20 mm from the paper's left edge; the baseline one ascent (83 pixels) below 30 mm.
  EXPECT_NEAR(text->xMin, 20 * mm, 0.5);
  const double baseline = points(static_cast<long>(30 * 600 / 25.4 - 100) + 83 + 100);
  EXPECT_LT(text->yMin, baseline);
  EXPECT_GT(text->yMax, baseline);
  const ColourImage page = renderColour(dir, pdf, 50);
  EXPECT_TRUE(near(page.pixel(50 * mm, 55 * mm), 0xC8C8C8u));  // the grey rectangle
  EXPECT_TRUE(near(page.pixel(22 * mm, 75 * mm), 0xFF0000u));  // the picture's red half
  EXPECT_TRUE(near(page.pixel(38 * mm, 75 * mm), 0x0000FFu));  // and its blue half

  gui.End();
  EXPECT_TRUE(gui.METAFILES.empty());
}

}  // namespace
}  // namespace output::gdi
