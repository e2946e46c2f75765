// The device mode against a queue's capabilities: codes mapped both ways, refusals, page geometry
// and the job's attributes.
#include "platform/print/dev_mode.h"

#include <gtest/gtest.h>

namespace platform::print {
namespace {

QueueInfo laser() {
  QueueInfo q;
  q.queue = "Laser";
  q.media = {{"iso_a4_210x297mm", "A4", 21000, 29700, 500, 400, 300, 200},
             {"iso_a5_148x210mm", "A5", 14800, 21000, 500, 400, 300, 200},
             {"om_small-photo_100x150mm", "Photo", 10000, 15000, 0, 0, 0, 0},
             {"na_fanfold-eur_8.5x12in", "Fanfold", 21590, 30480, 0, 0, 0, 0}};
  q.sources = {"auto", "tray-1", "tray-2", "by-pass-tray"};
  q.mediaTypes = {"stationery", "labels", "photographic-glossy"};
  q.colorModes = {"monochrome"};
  q.qualities = {3, 4};
  q.resolutions = {300, 600};
  q.sides = {"one-sided", "two-sided-long-edge"};
  q.orientations = {3, 4};
  q.copiesMax = 99;
  q.defaultMedia = "iso_a4_210x297mm";
  q.defaultColor = "monochrome";
  return q;
}

TEST(DevMode, CodesMapToWhatTheQueueSupports) {
  const QueueInfo q = laser();
  DevMode mode = defaultDevMode(q);
  EXPECT_EQ(mode.paperSize, 9);
  EXPECT_EQ(mode.color, 1);
  EXPECT_EQ(mode.fields & kFieldScale, 0);
  EXPECT_EQ(mode.fields & kFieldPaperWidth, 0);  // no custom sizes
  struct Case {
    long what, value;
    bool set;
  } cases[] = {
      {kFieldPaperSize, 11, true},      {kFieldPaperSize, 257, true},      // the photo paper, driver-defined
      {kFieldPaperSize, 40, true},      {kFieldPaperSize, 8, false},       // no A3
      {kFieldDefaultSource, 7, true},   {kFieldDefaultSource, 258, true},  // tray-2
      {kFieldDefaultSource, 300, true}, {kFieldDefaultSource, 1, false},   // by-pass-tray; no upper bin
      {kFieldMediaType, 256, true},     {kFieldMediaType, 3, true},
      {kFieldMediaType, 2, false},      {kFieldColor, 2, false},
      {kFieldColor, 1, true},           {kFieldPrintQuality, -4, false},
      {kFieldPrintQuality, -1, true},   {kFieldPrintQuality, 300, true},
      {kFieldDuplex, 3, false},         {kFieldDuplex, 2, true},
      {kFieldCopies, 100, false},       {kFieldCopies, 3, true},
      {kFieldOrientation, 2, true},     {kFieldOrientation, 3, false},
      {kFieldScale, 50, false},         {3, 9, false},  // two flags at once
  };
  for (const Case& c : cases) {
    const std::string refusal = setField(mode, q, c.what, c.value);
    EXPECT_EQ(refusal.empty(), c.set) << c.what << " " << c.value << ": " << refusal;
  }
  EXPECT_EQ(paperForms(q)[2].id, 257);
  EXPECT_EQ(bins(q)[3].id, 300);
  EXPECT_EQ(bins(q)[1].name, "Tray 1");
  EXPECT_NE(setUserPaper(mode, q, 1000, 1500), "");
}

TEST(DevMode, OnlyFieldsTheQueueOffersAChoiceForAreDeclared) {
  // A driver without a quality option still answers its one quality and resolution.
  QueueInfo plain = laser();
  plain.qualities = {4};
  plain.resolutions = {300};
  QueueInfo resolutions = plain;
  resolutions.resolutions = {300, 600};
  const QueueInfo full = laser();
  QueueInfo highOnly = resolutions;
  highOnly.qualities = {5};
  struct Case {
    const QueueInfo& queue;
    long what, value;
    bool declared;
  } cases[] = {
      {full, kFieldPrintQuality, -4, true},  // a choice of levels: refused by setField, not passed over
      {full, kFieldPrintQuality, 300, true},
      {plain, kFieldPrintQuality, -4, false},
      {plain, kFieldPrintQuality, 600, false},
      // Resolutions to choose from, one quality: levels are no choice, resolutions are.
      {resolutions, kFieldPrintQuality, -4, false},
      {resolutions, kFieldPrintQuality, -1, false},
      {resolutions, kFieldPrintQuality, 0xFFFC, false},  // -4 as a 16-bit value
      {resolutions, kFieldPrintQuality, 600, true},
      {resolutions, kFieldPrintQuality, 1200, true},
      {highOnly, kFieldPrintQuality, -1, false},
      {plain, kFieldPaperSize, 9, true},
      {plain, kFieldColor, 1, true},
      {plain, kFieldScale, 50, false},
      {plain, kFieldPaperWidth, 2100, false},
      {plain, 3, 9, false},  // two flags at once
      {plain, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(declares(defaultDevMode(c.queue), c.queue, c.what, c.value), c.declared) << c.what << " " << c.value;
  }
}

TEST(DevMode, OnlyWhatWasSetGoesWithTheJob) {
  const QueueInfo q = laser();
  DevMode mode = defaultDevMode(q);
  EXPECT_TRUE(jobOptions(mode, q).empty());  // the queue's own defaults stay in charge
  setField(mode, q, kFieldDefaultSource, 258);
  setField(mode, q, kFieldMediaType, 256);
  setField(mode, q, kFieldDuplex, 2);
  using Options = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(jobOptions(mode, q),
            (Options{{"media-col", "{media-source=tray-2 media-type=labels}"}, {"sides", "two-sided-long-edge"}}));
  setField(mode, q, kFieldPaperSize, 11);
  EXPECT_EQ(jobOptions(mode, q)[0].second,
            "{media-size={x-dimension=14800 y-dimension=21000} media-source=tray-2 media-type=labels}");
}

TEST(DevMode, LandscapeTurnsThePageAndItsMargins) {
  const QueueInfo q = laser();
  DevMode mode = defaultDevMode(q);
  const PageGeometry portrait = pageGeometry(mode, q, 600);
  EXPECT_EQ(portrait.physicalWidth, 4961);
  EXPECT_EQ(portrait.physicalHeight, 7016);
  EXPECT_EQ(portrait.offsetX, 118);  // 5 mm
  EXPECT_EQ(portrait.offsetY, 94);   // 4 mm
  EXPECT_EQ(portrait.printableWidth, 4961 - 118 - 71);
  setField(mode, q, kFieldOrientation, 2);
  const PageGeometry landscape = pageGeometry(mode, q, 600);
  EXPECT_EQ(landscape.physicalWidth, 7016);
  EXPECT_EQ(landscape.physicalHeight, 4961);
  EXPECT_EQ(landscape.offsetX, 94);        // the top margin comes to the left
  EXPECT_EQ(landscape.offsetY, 71);        // the right margin to the top
  EXPECT_EQ(landscape.mediaWidth, 21000);  // the paper itself stays portrait
}

}  // namespace
}  // namespace platform::print
