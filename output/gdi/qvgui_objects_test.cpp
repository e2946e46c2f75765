// Named objects and text output: definitions, look-ups and changes of fonts, pens and brushes, the
// lines Say makes, justification, colours.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "output/gdi/gdi_test_support.h"
#include "output/gdi/primitives.h"
#include "output/gdi/qvgui.h"

namespace output::gdi {
namespace {

using namespace testing;

class ObjectsTest : public SpoolerTest {};

long long handleOf(const ObjectEntry& entry) { return std::get<long long>(entry); }

TEST_F(ObjectsTest, NamedObjectsAreDefinedOnceAndFoundByTheirWholeName) {
  auto gui = open("Archiv");
  gui->DefineFont("F10", "Arial", 10).DefineFont("f1", "Times New Roman", 12, std::nullopt, std::nullopt, true);
  const long long f10 = handleOf(gui->GetObjByName(" f10 ", 'F'));
  EXPECT_NE(f10, 0);
  EXPECT_EQ(handleOf(gui->GetObjByName("f1", 'F', true)), 4);  // after "*" and "DEFAULT"
  EXPECT_EQ(handleOf(gui->GetObjByName("f", 'F')), 0);
  EXPECT_EQ(handleOf(gui->GetObjByName("f1", 'X')), 0);
  // A second definition of a name changes nothing.
  gui->DefineFont("f10", "Courier New", 20);
  EXPECT_EQ(handleOf(gui->GetObjByName("F10", 'F')), f10);
  EXPECT_EQ(gui->FONTS.definitions[2].face, "ARIAL");
  EXPECT_EQ(gui->FONTS.definitions[3].bold, 1);
  EXPECT_EQ(gui->FONTS.definitions[3].size, 12);
  EXPECT_EQ(gui->FONTS.definitions[2].angle, -1);
  gui->End();
}

TEST_F(ObjectsTest, ChangedObjectsReplaceTheirHandlesAndStaySelected) {
  auto gui = open("Archiv");
  gui->DefineFont("f3", "Arial", 10, std::nullopt, std::nullopt, true);
  gui->SelectFont("f3");
  const long long old = handleOf(gui->GetObjByName("f3", 'F'));
  gui->ModifyFont("f3", "courier new ", 12, std::nullopt, std::nullopt, true, true);  // bold and no-bold: no wins
  const long long changed = handleOf(gui->GetObjByName("f3", 'F'));
  EXPECT_NE(changed, old);
  EXPECT_FALSE(gui->state().alive(old));
  EXPECT_EQ(gui->FONTS.handles[0], changed);  // it was current, so the new one is
  EXPECT_EQ(gui->state().PW_GETCURRENTOBJECT(1), changed);
  const FontDefinition& d = gui->FONTS.definitions[2];
  EXPECT_EQ(d.face, "COURIER NEW");
  EXPECT_EQ(d.size, 12);
  EXPECT_EQ(d.bold, 0);
  EXPECT_EQ(gui->Error, 0);
  // The printer's own font has no definition; the current-object slot and unknown names are no target.
  for (const char* name : {"DEFAULT", "nichtda"}) {
    QVGUI fresh;
    fresh.New();
    fresh.SelectPrinter("Archiv");
    fresh.ModifyFont(name, "Arial");
    EXPECT_EQ(fresh.Error, 1) << name;
    fresh.End();
  }
  // "*" with the printer's own pen current changes the "DEFAULT" entry.
  const Handle ownPen = gui->PENS.handles[1];
  gui->ModifyPen("*", std::nullopt, 10, Colour(255, 0, 0));
  EXPECT_NE(gui->PENS.handles[1], ownPen);
  EXPECT_EQ(gui->PENS.handles[0], gui->PENS.handles[1]);
  EXPECT_TRUE(gui->state().alive(ownPen));  // the printer's own objects are never deleted
  gui->ModifyBrush("*", 2);                 // the printer's white brush, hatched now
  EXPECT_EQ(gui->BRUSHES.handles[0], gui->BRUSHES.handles[1]);
  // One call's pen and brush leave the current ones in effect.
  gui->DefinePen("thick", 0, 20, 0).DefineBrush("grey", 0, Colour(128, 128, 128));
  const Handle pen = gui->state().PW_GETCURRENTOBJECT(3), brush = gui->state().PW_GETCURRENTOBJECT(2);
  gui->Startdoc("objects");
  gui->Startpage();
  gui->RoundRect(10, 10, 20, 20, 2, 2, "thick", "grey");
  EXPECT_EQ(gui->state().PW_GETCURRENTOBJECT(3), pen);
  EXPECT_EQ(gui->state().PW_GETCURRENTOBJECT(2), brush);
  gui->Endpage();
  gui->End();  // no Enddoc: no job
}

TEST_F(ObjectsTest, ColoursByKeywordNumberAndComponents) {
  QVGUI gui;
  EXPECT_EQ(gui.DxColors(" Red "), 4278190335LL);
  EXPECT_EQ(gui.DxColors("lightgrey"), 4278190080LL + 0xD3D3D3);
  EXPECT_EQ(gui.DxColors("lightgray"), 0);                // only the keyword's own spelling
  EXPECT_EQ(gui.DxColors(1), 4278190080LL + 0xFFF8F0);    // aliceblue #F0F8FF, red in the low byte
  EXPECT_EQ(gui.DxColors(140), 4278190080LL + 0x32CD9A);  // yellowgreen #9ACD32
  EXPECT_EQ(gui.DxColors(141), 0);
  EXPECT_EQ(gui.DxColors(0), 0);
  EXPECT_EQ(gui.SetRGB(256 + 10, 0, 0), 10);
  EXPECT_EQ(RGB(256, 0, 0), 256);
  EXPECT_EQ(RGB(1, 2, 3), 1 + 2 * 256 + 3 * 65536);
}

TEST_F(ObjectsTest, SayTurnsValuesIntoLinesAndKeepsTheTextColour) {
  auto gui = open("Archiv");
  gui->SetUnits(3);  // device pixels
  gui->DefineFont("mono", "Courier New", 12);
  gui->SetTextColor(Colour(0, 0, 255));
  gui->Startdoc("say");
  gui->Startpage();
  gui->Say(600, 600, 5, "mono");
  gui->Say(1200, 600, ValueList{1, "Zweite", Value(), "Vierte"}, "mono");
  gui->Say(2400, 600, Value(), "mono");
  gui->Say(3000, 600, "unsichtbar", "mono", Colour(255, 255, 255));
  EXPECT_EQ(gui->TextColor, 0xFF0000);
  // 400 pixels of text with blanks spread to 500.
  std::array<double, 2> size{};
  gui->GetTextExtent("a b c d e", size, "mono");
  EXPECT_EQ(size, (std::array<double, 2>{113, 540}));  // nine cells of 60
  gui->SetTextJustification(640);
  gui->TextOut(3600, 600, "a b c d e", "mono");
  EXPECT_EQ(gui->GetTextJustification(), 0);  // for one output only
  gui->TextOut(4200, 600, "a b c d e", "mono");
  gui->Endpage();
  gui->Enddoc();
  gui->End();
  const std::vector<Word> list = words(printed("Archiv"));
  auto x = [](double pixels) { return points(100 + pixels); };
  // The number as ten characters: nine blanks, then the digit.
  const Word* five = findWord(list, "5");
  ASSERT_NE(five, nullptr);
  EXPECT_NEAR(five->xMin, x(600 + 9 * 60), 0.5);
  const Word* one = findWord(list, "1");
  const Word* second = findWord(list, "Zweite");
  const Word* fourth = findWord(list, "Vierte");
  ASSERT_TRUE(one != nullptr && second != nullptr && fourth != nullptr);
  EXPECT_NEAR(second->yMin - one->yMin, points(113), 0.3);
  EXPECT_NEAR(fourth->yMin - one->yMin, points(3 * 113), 0.3);  // the absent value is an empty line
  EXPECT_NE(findWord(list, "NIL"), nullptr);
  EXPECT_NE(findWord(list, "unsichtbar"), nullptr);
  // Justified: the last letter ends at 640 pixels; unjustified at 540.
  std::vector<const Word*> justified, plain;
  for (const Word& w : list) {
    if (w.text == "e" && std::abs(w.yMin - points(100 + 3600)) < 10) justified.push_back(&w);
    if (w.text == "e" && std::abs(w.yMin - points(100 + 4200)) < 10) plain.push_back(&w);
  }
  ASSERT_EQ(justified.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NEAR(justified[0]->xMax, x(600 + 640), 0.6);
  EXPECT_NEAR(plain[0]->xMax, x(600 + 540), 0.6);
}

}  // namespace
}  // namespace output::gdi

namespace output::gdi {
namespace {

using namespace testing;

class PicturesTest : public SpoolerTest {};

TEST_F(PicturesTest, JpegFormsAreEmbeddedAsTheyAreAndImageListsMaskTheirBackground) {
  // A red JPEG of 80 x 40 pixels at 96 dpi.
  const std::string jpeg = dir.file("form.jpg");
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 80, 40);
  gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, jpeg.c_str(), "jpeg", nullptr, "quality", "95", nullptr));
  g_object_unref(pixbuf);
  // Three images of 10 x 10 pixels; magenta (the top-left pixel) is the mask colour.
  const std::string strip = dir.file("icons.bmp");
  writeBmp(strip, 30, 10, [](int x, int y) {
    const int inner = x % 10;
    if (inner < 2 || inner > 7 || y < 2 || y > 7) return 0xFF00FFu;
    return x < 10 ? 0xFF0000u : x < 20 ? 0x00FF00u : 0x000000u;
  });
  auto gui = open("Archiv");
  gui->SetUnits(1);
  gui->DefineImageList("icons", strip);  // no count: square images as wide as the strip is high
  const ImageListRecord record = std::get<ImageListRecord>(gui->GetObjByName("ICONS", 'I'));
  EXPECT_NE(record.handle, 0);
  EXPECT_EQ(record.width, 10);
  EXPECT_EQ(record.height, 10);
  gui->DefineImageList("none", dir.file("missing.bmp"));
  EXPECT_EQ(std::get<long long>(gui->GetObjByName("none", 'I')), 0);
  gui->Startdoc("pictures");
  gui->Startpage();
  gui->Picture(20, 20, 0, 40, jpeg);  // 40 mm wide, 20 mm high
  gui->DrawImageList("icons", 2, 60, 20, 100, 60, 0, Colour(0, 0, 255));
  EXPECT_EQ(gui->Error, 1);
  gui->DrawImageList("icons", 4, 60, 80, 100, 120);  // there is no fourth image
  EXPECT_EQ(gui->Error, 0);
  gui->Endpage();
  gui->Enddoc();
  gui->End();
  const std::string pdf = printed("Archiv");
  EXPECT_NE(runCommand({"pdfimages", "-list", pdf}).output.find(" jpeg "), std::string::npos);  // the file itself
  const ColourImage page = renderColour(dir, pdf, 50);
  const double mm = 72 / 25.4;
  EXPECT_TRUE(near(page.pixel(40 * mm, 30 * mm), 0xFF0000u));
  EXPECT_EQ(page.pixel(65 * mm, 30 * mm), 0xFFFFFFu);          // beyond its 40 mm
  EXPECT_TRUE(near(page.pixel(40 * mm, 80 * mm), 0x00FF00u));  // the image's middle
  EXPECT_TRUE(near(page.pixel(22 * mm, 62 * mm), 0x0000FFu));  // its masked border shows the background
  EXPECT_EQ(page.pixel(100 * mm, 80 * mm), 0xFFFFFFu);
}

}  // namespace
}  // namespace output::gdi
