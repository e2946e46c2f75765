// Unit systems and position conversion on a page measured at 600 dpi.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "output/gdi/qvgui.h"
#include "tests/support/test_folder.h"

namespace output::gdi {
namespace {

// An A4 page at 600 dpi: printable 4960 x 7015 pixels, offsets 100 (rows) and 120 (columns),
// character cells of 100 x 50 pixels.
void measureA4(QVGUI& gui) {
  gui.DEVCAPS = {297, 210, 7015, 4960, 600, 600, 7215, 5200, 100, 120, 100, 50, 69, 99, 1, 80, 9};
}

TEST(Units, EachSystemSetsItsLargestRowAndColumn) {
  QVGUI gui;
  measureA4(gui);
  struct Case {
    std::optional<int> units;
    double maxRow, maxColumn;
    int kept;
  } cases[] = {
      {0, 68, 98, 0},
      {1, 296, 209, 0},
      {2, 297 / 25.4 - 1, 210 / 25.4 - 1, 1},
      {3, 7015, 4960, 2},  // pixels: not minus one
      {7, 68, 98, 0},      // outside 0 to 4: character cells
      {std::nullopt, 68, 98, 0},
      {-1, 68, 98, 0},
  };
  int previous = gui.UNITS;
  for (const Case& c : cases) {
    EXPECT_EQ(gui.SetUnits(c.units), previous);
    previous = gui.UNITS;
    EXPECT_EQ(gui.UNITS, c.units && *c.units >= 0 && *c.units <= 4 ? *c.units : 0);
    EXPECT_DOUBLE_EQ(gui.MAXROW, c.maxRow);
    EXPECT_DOUBLE_EQ(gui.MAXCOL, c.maxColumn);
  }
  // A grid keeps the previous size where rows or columns are not given.
  gui.SetUnits(4, 70, 80);
  EXPECT_EQ(gui.MAXROW, 69);
  EXPECT_EQ(gui.MAXCOL, 79);
  gui.SetUnits(4, std::nullopt, 130);
  EXPECT_EQ(gui.MAXROW, 69);
  EXPECT_EQ(gui.MAXCOL, 129);
  gui.SetUnits(4);
  EXPECT_EQ(gui.MAXROW, 69);
  EXPECT_EQ(gui.MAXCOL, 129);
}

TEST(Units, PositionsAndSizesConvertToPixels) {
  QVGUI gui;
  measureA4(gui);
  struct Case {
    int units;
    Position position;
    Position expected;
    Position expectedSize;
  } cases[] = {
      {0, {3, 4}, {300, 200}, {300, 200}},
      {1, {10, 20}, {10 * 600 / 25.4 - 100, 20 * 600 / 25.4 - 120}, {10 * 600 / 25.4, 20 * 600 / 25.4}},
      {2, {1, 2}, {500, 1080}, {600, 1200}},
      {3, {17, 23}, {17, 23}, {17, 23}},
      {4, {35, 40}, {35 * 7015 / 70.0, 40 * 4960 / 80.0}, {35 * 7015 / 70.0, 40 * 4960 / 80.0}},
  };
  for (const Case& c : cases) {
    gui.SetUnits(c.units, 70, 80);
    const Position given = c.position;
    const Position at = gui.Convert(given);
    EXPECT_NEAR(at[0], c.expected[0], 1e-9) << c.units;
    EXPECT_NEAR(at[1], c.expected[1], 1e-9) << c.units;
    const Position size = gui.Convert(given, true);
    EXPECT_NEAR(size[0], c.expectedSize[0], 1e-9) << c.units;
    EXPECT_NEAR(size[1], c.expectedSize[1], 1e-9) << c.units;
    EXPECT_EQ(given, c.position);  // the given list is not changed
  }
  // The grid of 70 x 80 cells: row 35 is 3507 whole pixels down, column 40 is 2480 across.
  gui.SetUnits(4, 70, 80);
  EXPECT_EQ(static_cast<long>(gui.Convert({35, 40})[0]), 3507);
  EXPECT_EQ(static_cast<long>(gui.Convert({35, 40})[1]), 2480);
  // A member written directly with a system outside 0 to 4 converts as character cells.
  gui.UNITS = 9;
  EXPECT_EQ(gui.Convert({3, 4}), (Position{300, 200}));
}

TEST(Units, AnEmptyGridConvertsToTheOrigin) {
  QVGUI gui;
  measureA4(gui);
  gui.SetUnits(4, 0, 0);  // zero rows: no division by zero
  EXPECT_EQ(gui.Convert({5, 5}), (Position{0, 0}));
}

TEST(NoPrinter, NewFailsAndNothingCanBeSelected) {
  // A spooler socket where none listens; the spooler library keeps its server per thread.
  const tests::support::TestFolder folder;
  std::thread([&] {
    ::setenv("CUPS_SERVER", folder.file("cups.sock").c_str(), 1);
    cupsSetServer(nullptr);
    QVGUI gui;
    std::vector<std::string> traces;
    gui.traceSink = [&](const std::string& line) { traces.push_back(line); };
    gui.New();
    EXPECT_EQ(gui.Error, 1);
    EXPECT_TRUE(gui.Printers.empty());
    EXPECT_TRUE(gui.Ports.empty());
    EXPECT_EQ(gui.PrinterDefault, "");
    gui.SelectPrinter();  // the default printer, which there is none of
    EXPECT_EQ(gui.hDC, 0);
    EXPECT_EQ(gui.PrinterName, "");
    EXPECT_EQ(traces, std::vector<std::string>{"Printer Select 4"});
    gui.End();
  }).join();
}

}  // namespace
}  // namespace output::gdi
